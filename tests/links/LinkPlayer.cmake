# The player program, included from here and, when the tests are left out, from the benchmarks.
add_executable(link_player ${CMAKE_CURRENT_LIST_DIR}/player_main.cpp)
target_include_directories(link_player PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../e2e
                                               ${CMAKE_CURRENT_LIST_DIR}/../support)
target_link_libraries(link_player PRIVATE ui peers peers_standin peers_qt Qt6::Test)
