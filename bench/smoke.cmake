# A smoke pass of every bench: each runs once with its smallest arguments as a CTest test
# (bench_smoke.<name>, label bench_smoke). It passes when the bench builds, starts and ends with
# status 0; its figures are printed and judged by no one. A new bench joins with one row:
#
#   kivo_bench_smoke(<name> [DESKTOP] [TIMEOUT s] [COST s] [ENV VAR=value...] COMMAND <program> <smallest arguments...>)
#
# TIMEOUT: seconds, for the few benches whose smallest run is long (300 otherwise).
# COST: about the seconds the smallest run takes, for the long ones. A build folder that has not
# run its tests yet has no record of their times; CTest starts the tests of highest cost first, so
# that a parallel run does not end with one long bench running alone.
# DESKTOP: the bench starts windows of its own (an X server, the program, a home of its own with
# them); labelled "desktop" too. It runs beside the window tests and, as they do, waits on its
# pages far more than it computes: CTest counts one processor for it, as for any test.
# Node benches run from the web UI's folder (its packages), with the test host, the stand-in
# recognizer and the built console page found through the environment.
find_program(KIVO_BENCH_NODE node REQUIRED)
set(KIVO_BENCH_SMOKE_TIMEOUT 300)

function(kivo_bench_smoke name)
  cmake_parse_arguments(S "DESKTOP" "TIMEOUT;COST" "ENV;COMMAND" ${ARGN})
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT ${KIVO_BENCH_SMOKE_TIMEOUT})
  endif()
  add_test(NAME bench_smoke.${name} COMMAND ${S_COMMAND} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set(env "KIVO_TESTHOST=$<TARGET_FILE:kivo-testhost>" "KIVO_WHISPER_STANDIN=$<TARGET_FILE:whisper_standin>"
          "KIVO_CONSOLE_PAGE=${KIVO_UI_DIST}" ${S_ENV})
  set_tests_properties(bench_smoke.${name} PROPERTIES LABELS "bench_smoke" TIMEOUT ${S_TIMEOUT} ENVIRONMENT "${env}")
  if(S_DESKTOP)
    set_tests_properties(bench_smoke.${name} PROPERTIES LABELS "bench_smoke;desktop")
  endif()
  if(S_COST)
    set_tests_properties(bench_smoke.${name} PROPERTIES COST ${S_COST})
  endif()
endfunction()

set(node ${KIVO_BENCH_NODE})
set(src ${PROJECT_SOURCE_DIR}/bench)

kivo_bench_smoke(bible_seed          COMMAND $<TARGET_FILE:bench_bible_seed> 1)
kivo_bench_smoke(bible_import        COMMAND $<TARGET_FILE:bench_bible_import> ${PROJECT_SOURCE_DIR}/resources/bibles/KJV.json 1)
kivo_bench_smoke(bible_search        COST 50 COMMAND $<TARGET_FILE:bench_bible_search> 1 1)
kivo_bench_smoke(session             COMMAND $<TARGET_FILE:bench_session> --mb 8 --big-mb 4)
kivo_bench_smoke(outside DESKTOP TIMEOUT 900 COST 100 COMMAND $<TARGET_FILE:bench_outside> --smallest ${PROJECT_BINARY_DIR})
kivo_bench_smoke(whisper_call        COMMAND $<TARGET_FILE:bench_whisper_call> --calls 5 --audio-kb 32)
if(TARGET ndi_bench)
  kivo_bench_smoke(ndi DESKTOP       COMMAND $<TARGET_FILE:ndi_bench> --seconds 1)
endif()
if(TARGET bench_typing)
  kivo_bench_smoke(typing DESKTOP TIMEOUT 1200 COST 130 COMMAND $<TARGET_FILE:bench_typing> --quick)
  kivo_bench_smoke(games_gtk DESKTOP  COMMAND $<TARGET_FILE:bench_games> --quick)
  kivo_bench_smoke(idle_cpu DESKTOP  COST 75 ENV WARMUP=20 SETTLE=3 WINDOW=2 LONG=2 QUICK=1 THREADS=1 SCENES=0
                                     COMMAND bash ${src}/idle_cpu/idle_cpu.sh ${PROJECT_BINARY_DIR})
  kivo_bench_smoke(idle_scenes DESKTOP COST 70 COMMAND $<TARGET_FILE:bench_idle_scenes> --quick)
  # The benches' honesty: the program killed mid-run, each must refuse the scene after (status 0 then).
  kivo_bench_smoke(idle_cpu_self_check DESKTOP COST 70 ENV WARMUP=20 SETTLE=3 WINDOW=2 LONG=4 QUICK=1 THREADS=0 SCENES=0 SELF_CHECK=1
                                     COMMAND bash ${src}/idle_cpu/idle_cpu.sh ${PROJECT_BINARY_DIR})
  kivo_bench_smoke(idle_scenes_self_check DESKTOP COST 55 COMMAND $<TARGET_FILE:bench_idle_scenes> --self-check)
endif()
kivo_bench_smoke(bridge DESKTOP      COMMAND ${node} ${src}/bridge/run.mjs --quick)
kivo_bench_smoke(games               COMMAND ${node} ${src}/games/run.mjs --seconds 1)
kivo_bench_smoke(library_scale       COMMAND ${node} ${src}/library_scale/run.mjs --songs 100 --rounds 1)
kivo_bench_smoke(presentation_import COMMAND ${node} ${src}/presentation_import/run.mjs --quick --no-office)
kivo_bench_smoke(projection          COST 55 COMMAND ${node} ${src}/projection/run.mjs --messages 10 --outputs 1)
kivo_bench_smoke(remote              ENV KIVO_REMOTE_TESTSERVER=$<TARGET_FILE:kivo-remote-testserver> KIVO_UI_DIR=${PROJECT_SOURCE_DIR}/ui
                                     COMMAND ${node} ${src}/remote/latency.mjs 2 5)
if(TARGET bench_bridge_gtk)
  kivo_bench_smoke(semantic DESKTOP  COMMAND ${node} ${src}/semantic/run.mjs --browser --gtk --quick)
else()
  kivo_bench_smoke(semantic          COMMAND ${node} ${src}/semantic/run.mjs --browser --quick)
endif()
kivo_bench_smoke(voice_capture       COMMAND ${node} ${src}/voice_capture/run.mjs --seconds 5)
kivo_bench_smoke(voice_latency       COMMAND ${node} ${src}/voice_latency/run.mjs --quick)
kivo_bench_smoke(voice_parse         COMMAND ${node} ${src}/voice_parse/run.mjs --windows 200)
