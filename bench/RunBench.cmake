# Runs one benchmark at its smallest size, as the suite does (CTest label "bench"), and checks that it
# finished and that the figures it printed are numbers. Its goals are not checked: a shared machine
# decides how fast it runs.
#   cmake -DBENCH=<name> -DPROGRAM=<path> -P RunBench.cmake
# A bench that exits with 77 could not set up what it needs here (no database cluster, no private
# network): the line "BENCH-SKIPPED" makes CTest count the test as skipped.

set(num "[0-9]+(\\.[0-9]+)?")
set(snum "-?${num}")
# The arguments of the smallest run, and one pattern per figure line it must print.
if(BENCH STREQUAL "usb_idle")
  set(args 1 1)
  set(figures
      "idle: 10 connected devices, ${num} s of processor time in ${num} s = ${num}% of one core"
      "stream: USB layer ${num} bytes/s, plain socket loop ${num} bytes/s, ratio ${num}")
elseif(BENCH STREQUAL "instrument_download")
  set(args 28 20 14)
  set(figures
      "WIZNET +download +${num} records/s, bare link loop +${num} records/s; ratio to pacing ${num}, to the link ${num}"
      "DIGI +download +${num} records/s, bare link loop +${num} records/s; ratio to pacing ${num}, to the link ${num}")
elseif(BENCH STREQUAL "dock_flash")
  set(args)
  set(figures
      "USB +ok +${num} ms +pauses +${num} ms +ratio ${num}"
      "WIZNET +ok +${num} ms +pauses +${num} ms +ratio ${num}"
      "DIGI +ok +${num} ms +pauses +${num} ms +ratio ${num}")
elseif(BENCH STREQUAL "dock_roundtrip")
  set(args 100 1)
  set(figures
      "WIZNET link +${num} round trips/s +bare socket +${num} round trips/s +ratio ${num}"
      "DIGI +link +${num} round trips/s +bare socket +${num} round trips/s +ratio ${num}")
elseif(BENCH STREQUAL "seat_to_online")
  set(args 1)
  set(figures
      "WIZNET seatings +1 +fastest +${num} ms +median +${num} ms +slowest +${num} ms"
      "DIGI +seatings +1 +fastest +${num} ms +median +${num} ms +slowest +${num} ms")
elseif(BENCH STREQUAL "session_store")
  set(args 1 10)
  set(figures "1 sessions x 10 records: writer ${num} records/s, bare insert loop ${num} records/s, ratio ${num}")
elseif(BENCH STREQUAL "dock_loading")
  set(args 1)
  set(figures
      "docks started: +1 of 1"
      "per dock: +${num} ms"
      "start-up commands: +${num} ms"
      "overhead: +${snum}%")
elseif(BENCH STREQUAL "page_scale")
  # One dock of each transport, a one-second idle window, short bump steps, one cycle per dock.
  set(args 8 3 1 20)
  set(figures
      "\n +3 +${num} +${num} +${num} +${num} +${num} +${num} +${num}\n"
      "rows: one passed test's rows .* written in ${num} ms median"
      "cycles: 8 tests written, 0 lost"
      "cycles: resident memory ${num} KB after the first tenth, ${num} KB at the end: growth ${snum} KB")
else()
  message(FATAL_ERROR "no smallest run known for the bench '${BENCH}'")
endif()

execute_process(COMMAND "${PROGRAM}" ${args}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
message("${PROGRAM} ${args}\n${out}")
if(NOT err STREQUAL "")
  message("standard error:\n${err}")
endif()
if(result EQUAL 77)
  message(FATAL_ERROR "BENCH-SKIPPED: the bench could not set up what it needs here")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the bench failed (exit ${result})")
endif()
string(TOLOWER "${out}" lower)
if(lower MATCHES "(^|[^a-z])-?(nan|inf)([^a-z]|$)")
  message(FATAL_ERROR "a figure is not a number")
endif()
foreach(figure IN LISTS figures)
  if(NOT out MATCHES "${figure}")
    message(FATAL_ERROR "no figure matching: ${figure}")
  endif()
endforeach()
