# Saving and loading a world of 100,000 entities with three registered components.
quillon_benchmark(save SOURCES save_bench.cpp DEPS quillon_save)
