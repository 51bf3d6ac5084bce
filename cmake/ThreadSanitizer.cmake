# The ThreadSanitizer build of the concurrency tests (build/tsan, the tsan stage of
# scripts/test). Every object is instrumented; only the test files that hold concurrency tests
# are compiled into varenda_tsan_tests, and each listed test is one ctest entry, which fails
# when the test is missing (a renamed test must be renamed here too).
if(VARENDA_SANITIZE OR VARENDA_FUZZ)
  message(FATAL_ERROR "VARENDA_TSAN cannot be combined with VARENDA_SANITIZE or VARENDA_FUZZ")
endif()
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Tsan CACHE STRING "" FORCE)
endif()
set(CMAKE_CXX_FLAGS_TSAN "-O1 -gline-tables-only")
set(CMAKE_C_FLAGS_TSAN "-O1 -gline-tables-only")
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
add_link_options(-fsanitize=thread)

set(VARENDA_TSAN_TEST_SOURCES
    tests/accounts/account_routes_test.cpp
    tests/backup/backup_restore_test.cpp
    tests/common/write_pause_test.cpp
    tests/auth/account_stores_test.cpp
    tests/config/server_config_test.cpp
    tests/data/sqlite_backend_test.cpp
    tests/http/read_slots_test.cpp
    tests/messaging/chat_test.cpp
    tests/messaging/mailbox_test.cpp
    tests/planning/planning_test.cpp
    tests/school/absences/absence_sync_test.cpp
    tests/school/absences/student_absences_test.cpp
    tests/school/db/answer_cache_test.cpp
    tests/school/records/staff_routes_test.cpp
    tests/store/data_storage_test.cpp
    tests/tunnel/tunnel_manager_test.cpp
    tests/platform/service_notify_test.cpp
    tests/update/update_driver_test.cpp)

# The tests that run threads against the shared stores.
set(VARENDA_TSAN_TESTS
    # account stores
    AccountStoresTest.RoleChecksDoNotWaitForTheSchoolDatabase
    AccountRoutesTest.ConcurrentLoginsEditsListingsAndTokenChecks
    # absence writer and synchronisation
    StudentAbsencesTest.TwoSheetsAtOnce
    AbsenceSyncTest.TwoRunsAtOnceWriteEachRecordOnce
    AbsenceSyncTest.ABusyRunAnswersAtOnce
    AbsenceSyncTest.ARecordWrittenAfterTheListWasReadIsNotReplayed
    AbsenceSyncTest.ARunDuringASheetSaveWaitsForIt
    # chat and mail
    ChatStoreTest.ConcurrentSendsReadsAndRetention
    MailboxStoreTest.ConcurrentSendsReadsMarksAndDeletes
    # the local store
    StagingTest.ConcurrentSavesSheetsAndReads
    PlanningTest.ConcurrentSavesLoseNothing
    # the configuration
    ServerConfigTest.ConcurrentChangesSavesAndReads
    # backups: a copy of the store while it is written; the pause a restore runs under
    BackupTest.BackupTakenWhileTheStoreIsWrittenRestoresAConsistentState
    WritePauseTest.HoldWaitsForPassesAndKeepsNewOnesOut
    # the dispatcher's read slots
    BothKinds/DispatchReadSlotsTest.ReadsPastTheBoundWaitForASession/Fixed
    BothKinds/DispatchReadSlotsTest.ReadsPastTheBoundWaitForASession/DatabaseBranch
    # the school database
    AnswerCacheTest.CallersShareOneComputationPerVersion
    SqliteBackendTest.ConnectionsOfTwoThreadsWaitForEachOther
    SqliteBackendTest.ManyConnectionsInParallel
    StaffRoutesTest.NewTeacherNumbersAreNeverShared
    # the tunnel: its reader thread, overlapping starts, stops and status reads
    TunnelManagerTest.StatusReadsAnswerDuringAStartAndAStopEndsIt
    TunnelManagerTest.ALaterStartReplacesOneStillWaiting
    TunnelManagerTest.StartsRacingEndInOneConsistentTunnel
    TunnelManagerTest.TheListenerIsToldOfTheConnectionAndTheStop
    # the update check's thread and the window's thread; the watchdog's keeper
    UpdateDriverTest.ANewerSignedBuildIsDownloadedAndTheUpdaterTakesOver
    UpdateDriverTest.AManualCheckDuringAnotherStartsNothing
    ServiceNotifyTest.TheWatchdogIsFedWhileTheKeeperLives)

enable_testing()

function(varenda_tsan_tests)
  find_package(GTest REQUIRED)
  list(TRANSFORM VARENDA_TSAN_TEST_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)
  add_executable(varenda_tsan_tests ${VARENDA_TSAN_TEST_SOURCES})
  varenda_use_httplib_tls(${VARENDA_TSAN_TEST_SOURCES})
  target_include_directories(varenda_tsan_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(varenda_tsan_tests PRIVATE varenda_core GTest::gtest GTest::gmock
                                                   GTest::gtest_main)
  target_precompile_headers(varenda_tsan_tests REUSE_FROM varenda_core)
  # The tunnel tests run the stand-in client (its path is compiled into their file).
  add_dependencies(varenda_tsan_tests fake_tunnel_client)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/tunnel/tunnel_manager_test.cpp PROPERTIES
                              COMPILE_DEFINITIONS FAKE_TUNNEL_CLIENT="${CMAKE_BINARY_DIR}/fake_tunnel_client")
  # The update tests sign with the repository's test key.
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/tests/update/update_driver_test.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS VARENDA_TESTS_DIR="${CMAKE_SOURCE_DIR}/tests")
  foreach(name IN LISTS VARENDA_TSAN_TESTS)
    add_test(NAME tsan.${name} COMMAND varenda_tsan_tests --gtest_filter=${name})
    # The exit status decides (a pass printed before a crash at exit is no pass), and the
    # output must show that the test ran: a filter that matches nothing exits 0 too. A report of
    # ThreadSanitizer fails the test as well.
    set_tests_properties(tsan.${name} PROPERTIES
                         FAIL_REGULAR_EXPRESSION "WARNING: ThreadSanitizer;\\[  PASSED  \\] 0 tests"
                         ENVIRONMENT "TSAN_OPTIONS=second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan_suppressions.txt")
  endforeach()
endfunction()
