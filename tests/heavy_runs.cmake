# Read by ctest after the discovered tests. The flights of forty board
# minutes and the runs of two units keep more than one core busy: each takes
# three "cpus" slots (a group of two beside the discovered group of one), so
# that they do not run beside a full set of others (under the sanitizers their
# runs doubled when they did), and they start first: left to the end, where
# slots free up, they would run last, beside one another.
cmake_policy(VERSION 3.16)
set(heavy_runs
    NvramFlightE2e.FortyMinutesOfGpsLoseNoSentenceAcrossTwoSectorChanges
    NavLongFlightE2e.FlightPlanThatEndedStaysGoneAWrapLater
    PartnerGotoE2e.ASilentPartnersGotoIsNotDrawnAgainAWrapOfTheTimerLater
    TftpE2e.DisplayBFetchesTheFourFilesFromAWaitingOnItem14
    GotoE2e.ThePilotsCourseIsFlownFromItsLineOnBothDisplays)
set_tests_properties(${heavy_runs} PROPERTIES RESOURCE_GROUPS cpus:2 COST 1000)
# Long runs of one unit take one slot but start early too, so that the
# suite's end does not wait on them.
set_tests_properties(BoardTicksAcrossCalibrationTest.PassHeldOpenPastOneWrap PROPERTIES COST 500)
