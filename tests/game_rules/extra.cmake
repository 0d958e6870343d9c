# Fennick's compiled game (scripts, descriptor, embedded package) played in
# the test process.
target_link_libraries(test_game_rules PRIVATE fennick_game)
