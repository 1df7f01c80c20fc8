# Benchmarks of the Fluent parser and resolver (platform/fluent).
quillon_benchmark(fluent SOURCES ${CMAKE_CURRENT_LIST_DIR}/fluent_bench.cpp DEPS quillon_platform_fluent)
if(TARGET bench_fluent)
  target_compile_definitions(bench_fluent
    PRIVATE QUILLON_FLUENT_PEER_MESSAGES="${CMAKE_CURRENT_LIST_DIR}/peers/fluent_messages.ftl")
  # Side by side with @fluent/bundle 0.19 on the same messages: peers/fluent_bundle.mjs runs
  # the peer under Node.js (Debian: nodejs) and bench_fluent's same_messages benchmarks in
  # turns. The peer is installed with `npm ci` in bench/peers (its node_modules is not
  # committed); without it the target says so and measures nothing.
  find_program(QUILLON_NODE node)
  if(QUILLON_NODE)
    add_custom_target(bench_fluent_peer
      COMMAND ${QUILLON_NODE} ${CMAKE_CURRENT_LIST_DIR}/peers/fluent_bundle.mjs $<TARGET_FILE:bench_fluent>
      DEPENDS bench_fluent
      USES_TERMINAL)
  else()
    message(STATUS "bench_fluent_peer left out: Node.js (nodejs) was not found")
  endif()
endif()
