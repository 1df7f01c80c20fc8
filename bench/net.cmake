# WebSocket links (libs/net over platform/os/ws): echo throughput of 1 KiB messages over
# loopback TLS and plain TCP through the hub, round trips of one message at a time, and the cost and allocations of a pump with
# no traffic.
quillon_benchmark(net SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_bench.cpp DEPS quillon_net quillon_platform_ws_testing)
