# The whole run starts the capture runner of tests/e2e and a Python peer.
add_dependencies(test_net_reliable e2e_capture_runner)
target_compile_definitions(test_net_reliable PRIVATE NET_CAPTURE_RUNNER="$<TARGET_FILE:e2e_capture_runner>"
  RELY_PEER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/rely_peer.py")
