# The mixer: 128 sounds through tracks with two effects, one 128-frame block at a time,
# against the block's real-time budget; and decoding throughput of the four file formats.
quillon_benchmark(audio
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_bench.cpp
  DEPS quillon_platform_mixer)
