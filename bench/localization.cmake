# Benchmarks of loading and formatting translations (libs/localization).
quillon_benchmark(localization SOURCES ${CMAKE_CURRENT_LIST_DIR}/localization_bench.cpp DEPS quillon_localization)
if(TARGET bench_localization)
  target_compile_definitions(bench_localization
    PRIVATE QUILLON_FLUENT_PEER_MESSAGES="${CMAKE_CURRENT_LIST_DIR}/peers/fluent_messages.ftl")
  # Localization::format side by side with @fluent/bundle on the same messages: the peer
  # script of bench_fluent (peers/fluent_bundle.mjs) runs this binary's same_messages
  # benchmarks in turns with its own rounds.
  find_program(QUILLON_NODE node)
  if(QUILLON_NODE)
    add_custom_target(bench_localization_peer
      COMMAND ${QUILLON_NODE} ${CMAKE_CURRENT_LIST_DIR}/peers/fluent_bundle.mjs $<TARGET_FILE:bench_localization>
      DEPENDS bench_localization
      USES_TERMINAL)
  else()
    message(STATUS "bench_localization_peer left out: Node.js (nodejs) was not found")
  endif()
endif()
