// The fault shim fails exactly the calls its rules name, and logs the calls it counts: the
// tests of the programs on the real file system rely on both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/scratch_dir.h"
#include "tests/system/program_run.h"

namespace {

// What the probe prints when no rule applies, one line per call with its result. Both tests
// compare the whole text, so a change to the probe's calls, their order or their sizes must be
// made here and in the cases below.
const char* const undisturbed =
    "read 10\nread 10\npread 10\nwrite 8\npwrite 8\nlseek 0\nfdatasync 0\nfsync 0\nmmap 0\nopendir 0\n"
    "readdir 1\nclose 0\n";

TEST(FaultShim, FailsTheCallsItsRulesName) {
  // Each kind has its own counter, so "read:1+:short" halves both reads from 10 to 5 and leaves
  // pread at 10. A failed opendir leaves no directory to read, so that case expects no readdir
  // line.
  const struct {
    const char* faults;
    const char* expected;
  } cases[] = {
      {"", undisturbed},
      {"read:2:EIO",
       "read 10\nread -1 Input/output error\npread 10\nwrite 8\npwrite 8\nlseek 0\nfdatasync 0\nfsync 0\n"
       "mmap 0\nopendir 0\nreaddir 1\nclose 0\n"},
      {"read:1+:short,pwrite:1:zero,write:1:ENOSPC",
       "read 5\nread 5\npread 10\nwrite -1 No space left on device\npwrite 0\nlseek 0\nfdatasync 0\nfsync 0\n"
       "mmap 0\nopendir 0\nreaddir 1\nclose 0\n"},
      {"pread:1:short,lseek:1:EINVAL,fdatasync:1:EIO,fsync:1:EROFS",
       "read 10\nread 10\npread 5\nwrite 8\npwrite 8\nlseek -1 Invalid argument\nfdatasync -1 Input/output "
       "error\n"
       "fsync -1 Read-only file system\nmmap 0\nopendir 0\nreaddir 1\nclose 0\n"},
      {"mmap:1:ENOMEM,readdir:1:EIO,close:1:EIO",
       "read 10\nread 10\npread 10\nwrite 8\npwrite 8\nlseek 0\nfdatasync 0\nfsync 0\n"
       "mmap -1 Cannot allocate memory\nopendir 0\nreaddir -1 Input/output error\nclose -1 Input/output "
       "error\n"},
      {"opendir:1:EACCES",
       "read 10\nread 10\npread 10\nwrite 8\npwrite 8\nlseek 0\nfdatasync 0\nfsync 0\nmmap 0\n"
       "opendir -1 Permission denied\nclose 0\n"},
  };
  for (const auto& c : cases) {
    const fixtures::scratch_dir folder;
    // Far longer than the 10 bytes a read asks for, so a result of 5 comes from the rule and not
    // from the end of the file.
    folder.write("f", std::string(4096, 'x'));
    system_test::run_options options;
    options.faults = c.faults;
    const auto result = system_test::run(SHIM_PROBE_PROGRAM,
                                         {(folder.path() / "f").string(), folder.path().string()}, options);
    // The probe ends with 0 even when its calls fail; 125 here would mean that the shim refused
    // the rule.
    EXPECT_EQ(0, result.status) << c.faults;
    EXPECT_EQ(c.expected, result.out) << c.faults;
  }
}

TEST(FaultShim, LogsTheCallsItCountsAndRefusesUnknownRules) {
  const fixtures::scratch_dir folder;
  folder.write("f", std::string(4096, 'x'));
  system_test::run_options options;
  options.fault_log = (folder.path() / "log").string();
  const auto result =
      system_test::run(SHIM_PROBE_PROGRAM, {(folder.path() / "f").string(), folder.path().string()}, options);
  EXPECT_EQ(undisturbed, result.out);
  // The shim writes its log through direct system calls, which it does not count, so these are the
  // probe's own calls.
  EXPECT_EQ(2, system_test::logged_calls(options.fault_log, "read"));
  EXPECT_EQ(1, system_test::logged_calls(options.fault_log, "pwrite"));
  EXPECT_EQ(1, system_test::logged_calls(options.fault_log, "close"));

  options.fault_log.clear();
  // strtol stops at "x" and yields 0, below the lowest call number, 1.
  options.faults = "read:x:EIO";
  const auto refused =
      system_test::run(SHIM_PROBE_PROGRAM, {(folder.path() / "f").string(), folder.path().string()}, options);
  // Rules are parsed at the first counted call, which ends the program there with 125.
  EXPECT_EQ(125, refused.status);
  EXPECT_NE(std::string::npos, refused.err.find("read:x:EIO"));
}

}  // namespace
