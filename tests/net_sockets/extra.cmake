# The whole runs start the capture runner of tests/e2e and a Python peer.
add_dependencies(test_net_sockets e2e_capture_runner)
target_compile_definitions(test_net_sockets PRIVATE NET_CAPTURE_RUNNER="$<TARGET_FILE:e2e_capture_runner>"
  NET_PEER_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/net_peer.py")
