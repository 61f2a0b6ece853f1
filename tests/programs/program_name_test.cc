/*
 * Feeds argument blocks to ProgramName and checks whether it answers with the script or Windows
 * program they name or falls back to the executable's name. The blocks of the table travel as a
 * live process's would: the fixture writes each to a file, ReadArguments reads it into a fixed
 * buffer, and ProgramName gets the result. Two further tests take the parts alone:
 * NamedByArguments on bare names, and ReadArguments on blocks around the buffer's size, a zombie
 * and the test's own process.
 */
#include "programs/program_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/proc/read_arguments.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"

namespace {

using namespace std::string_literals;

// A row whose program equals its executable expects the fallback. That is the executable's name
// and not the first argument: "dash" with the block "sh\0-ec\0sleep 100\0" gives "dash", not "sh".
struct CommandLine {
  const char* executable;
  // The s suffix on the literals keeps the NULs between arguments; a plain const char* would end
  // at the first. The literal's own terminator is not counted, so "bash\0script.sh"s is a block
  // whose last argument is unterminated.
  std::string block;  // the argument block exactly as /proc/PID/cmdline holds it
  const char* program;
};

// Twice the buffer, so no block holding it fits. After "python3\0game.py\0" the cut leaves both
// arguments and game.py is found; inside the script's path it leaves "python3\0" and the name
// falls back. It must stay above kCommandLines, whose initializers read it, since these run in
// order of definition.
const std::string kLongArgument(2 * kArgumentBufferSize, 'x');

// Where an argument begins with an octal digit the literal is split in two, as in "--level\0"
// "3\0": written together, \03 would be a single character and the NUL would be lost.
const CommandLine kCommandLines[] = {
    // Windows programs under Wine's loaders.
    {"wine64-preloader", "Z:\\steam\\steamapps\\common\\Enshrouded\\enshrouded.exe\0"s,
     "enshrouded.exe"},
    {"wine64-preloader", "C:\\Program Files (x86)\\My Game\\My Game.exe\0-windowed\0"s,
     "My Game.exe"},
    {"wine-preloader", "Z:/home/u/games/Tool.EXE\0"s, "Tool.EXE"},
    {"wine64", "C:\\windows\\system32\\services.exe\0"s, "services.exe"},
    {"wine", "notepad.exe\0"s, "notepad.exe"},
    {"wine64-preloader", "C:\\windows\\system32\\\0"s, "wine64-preloader"},
    {"wine64-preloader", "C:\\windows\\system32\\services\0"s, "wine64-preloader"},
    {"wine64-preloader", "C:\\games\\setup.exe.bak\0"s, "wine64-preloader"},
    {"wine64-preloader", "wine64-preloader\0game.exe\0"s, "wine64-preloader"},
    {"wine64-preloader", "C:\\windows\\explorer.exe"s, "explorer.exe"},
    {"wine64-preloader", ""s, "wine64-preloader"},
    {"wine64-preloader", "C:\\"s + kLongArgument + "\\game.exe\0"s, "wine64-preloader"},
    {"sleep", "C:\\windows\\notepad.exe\0"s, "sleep"},
    {"winecfg", "C:\\windows\\notepad.exe\0"s, "winecfg"},

    // Interpreters, with and without a version.
    {"python3.11",
     "python3\0/home/u/games/mygame.py\0--level\0"
     "3\0"s,
     "mygame.py"},
    {"python3", "python3\0mygame.py\0"s, "mygame.py"},
    {"python", "python\0./mygame.py\0"s, "mygame.py"},
    {"lua5.4", "lua5.4\0game.lua\0"s, "game.lua"},
    {"tclsh8.6", "tclsh\0-encoding\0utf-8\0app.tcl\0"s, "app.tcl"},
    {"perl", "/usr/bin/perl\0-w\0/usr/sbin/report.pl\0"s, "report.pl"},
    {"ruby3.1", "ruby\0-I\0lib\0-rjson\0server.rb\0"s, "server.rb"},
    {"node", "node\0-r\0ts-node/register\0--inspect\0app.ts\0"s, "app.ts"},
    {"nodejs", "nodejs\0--require\0dotenv/config\0index.js\0"s, "index.js"},
    {"php8.2", "php\0-d\0memory_limit=-1\0artisan\0serve\0"s, "artisan"},
    {"zsh", "zsh\0-o\0extendedglob\0build.zsh\0"s, "build.zsh"},
    {"fish", "fish\0--init-command\0set x 1\0tool.fish\0"s, "tool.fish"},

    // Options before the script.
    {"python3.11", "python3\0-u\0-W\0ignore\0-X\0dev\0-OO\0tool.py\0-c\0"s, "tool.py"},
    {"python3.11", "python3\0-Wignore::DeprecationWarning\0tool.py\0"s, "tool.py"},
    {"python3.11", "python3\0--\0-odd-name.py\0"s, "-odd-name.py"},
    {"bash", "/bin/bash\0-e\0./tool\0"s, "tool"},  // from "#!/bin/bash -e"
    {"bash", "/bin/bash\0-euo\0pipefail\0./deploy.sh\0"s, "deploy.sh"},
    {"bash", "bash\0-x\0--norc\0run.sh\0"s, "run.sh"},
    {"lua5.4", "lua5.4\0-e\0package.path='x'\0/usr/bin/rock.lua\0"s, "rock.lua"},

    // Options whose value is the next argument, which is not the script.
    {"perl", "perl\0-I\0/some/lib\0x.pl\0"s, "x.pl"},
    {"perl", "perl\0-I\0/home/u/games/zgame\0helper.pl\0"s, "helper.pl"},
    {"perl", "perl\0-w\0-Ilib\0-Mstrict\0-mPOSIX\0-CSDA\0-d:NYTProf\0x.pl\0"s, "x.pl"},
    {"perl", "perl\0-0777\0-l0\0-i.bak\0-x\0x.pl\0"s, "x.pl"},
    {"node", "node\0-C\0dev\0x.js\0"s, "x.js"},
    {"node", "node\0--conditions\0dev\0--input-type\0module\0x.mjs\0"s, "x.mjs"},
    {"node", "node\0--import\0tsx\0--loader\0./l.mjs\0--env-file\0.env\0x.js\0"s, "x.js"},
    {"node", "node\0--experimental-loader\0./l.mjs\0--experimental-vm-modules\0x.js\0"s, "x.js"},
    {"node", "node\0--inspect=9229\0--no-warnings\0--max-old-space-size=4096\0x.js\0"s, "x.js"},
    {"node", "node\0--title=svc\0--require=dotenv/config\0-c\0x.js\0"s, "x.js"},
    {"python3.11", "python3\0--check-hash-based-pycs\0always\0x.py\0"s, "x.py"},
    {"python3.11", "python3\0-X\0importtime\0-Wdefault\0-IsB\0x.py\0"s, "x.py"},
    {"ruby", "ruby\0-C\0/srv\0-E\0UTF-8\0-F:\0-r\0json\0-w\0x.rb\0"s, "x.rb"},
    {"ruby", "ruby\0--enable\0frozen-string-literal\0--disable=gems\0x.rb\0"s, "x.rb"},
    {"bash", "bash\0-O\0extglob\0+O\0nullglob\0+o\0posix\0x.sh\0"s, "x.sh"},
    {"bash", "bash\0--rcfile\0rc\0--init-file\0init\0--noprofile\0x.sh\0"s, "x.sh"},
    {"bash", "bash\0+x\0x.sh\0"s, "x.sh"},
    {"dash", "sh\0-\0x.sh\0"s, "x.sh"},
    {"ksh", "ksh\0-o\0vi\0x.ksh\0"s, "x.ksh"},
    {"fish", "fish\0-C\0set x\0-d\0all\0--features\0qmark\0x.fish\0"s, "x.fish"},
    {"lua5.4", "lua5.4\0-l\0socket\0-W\0x.lua\0"s, "x.lua"},
    {"php8.2", "php\0-c\0php.ini\0-n\0x.php\0"s, "x.php"},
    {"php8.2", "php\0-d\0display_errors=1\0-f\0x.php\0-d\0"s, "x.php"},
    {"php8.2", "php\0--file=x.php\0"s, "x.php"},
    // Perl reads a lone -C, -x or -d as taking nothing: what follows is
    // the script it runs.
    {"perl", "perl\0-C\0dev\0x.pl\0"s, "dev"},
    // So does Ruby a lone -F: ruby runs lib.rb here.
    {"ruby", "ruby\0-F\0lib.rb\0x.rb\0"s, "lib.rb"},

    // An option the table does not know: its value could be next.
    {"perl", "perl\0-j\0lib\0x.pl\0"s, "perl"},
    {"node", "node\0--some-new-option\0dev\0x.js\0"s, "node"},
    {"node", "node\0-Z\0x.js\0"s, "node"},
    {"python3.11", "python3\0--frozen\0always\0x.py\0"s, "python3.11"},
    {"python3.11", "python3\0-uZ\0x.py\0"s, "python3.11"},
    {"ruby", "ruby\0--new-option\0lib\0x.rb\0"s, "ruby"},
    {"bash", "bash\0--frobnicate\0x.sh\0"s, "bash"},
    {"tclsh8.6", "tclsh\0-profile\0x.tcl\0"s, "tclsh8.6"},
    {"php8.2", "php\0-Y\0x\0x.php\0"s, "php8.2"},

    // Program text on the command line, or a module: no script file.
    {"python3.11", "python3\0-c\0import time\0arg.py\0"s, "python3.11"},
    {"python3.11", "python3\0-Bc\0print(1)\0arg.py\0"s, "python3.11"},
    {"python3.11", "python3\0-cprint(1)\0arg.py\0"s, "python3.11"},
    {"python3.11", "python3\0-m\0http.server\0"s, "python3.11"},
    {"python3.11", "python3\0-u\0-m\0pip\0install\0x\0"s, "python3.11"},
    {"bash", "bash\0-c\0sleep 100\0name\0"s, "bash"},
    {"dash", "sh\0-ec\0sleep 100\0"s, "dash"},
    {"bash", "bash\0-s\0arg\0"s, "bash"},
    {"perl", "perl\0-lne\0print\0file.txt\0"s, "perl"},
    {"perl", "perl\0-E\0say 1\0"s, "perl"},
    {"ruby", "ruby\0-e\0puts 1\0x.rb\0"s, "ruby"},
    {"node", "node\0--eval\0f()\0x.js\0"s, "node"},
    {"node", "node\0--eval=f()\0x.js\0"s, "node"},
    {"node",
     "node\0-pe\0"
     "1+1\0"s,
     "node"},
    {"php8.2", "php\0-r\0echo 1;\0x.php\0"s, "php8.2"},
    {"lua5.4", "lua5.4\0-e\0print(1)\0"s, "lua5.4"},
    {"fish", "fish\0--command=ls\0x\0"s, "fish"},
    {"php8.2", "php\0-S\0localhost:8000\0router.php\0"s, "php8.2"},
    {"python3.11", "python3\0-\0x.py\0"s, "python3.11"},  // from standard input
    {"node", "node\0-\0x.js\0"s, "node"},

    // No script: an interactive shell, or an option's value missing.
    {"bash", "-bash\0"s, "bash"},
    {"zsh", "zsh\0-i\0-l\0"s, "zsh"},
    {"python3.11", "python3\0-W\0"s, "python3.11"},
    {"python3.11", "python3\0dir/\0"s, "python3.11"},
    {"python3.11", "python3\0\0x.py\0"s, "python3.11"},

    // Empty, unterminated and overlong blocks.
    {"python3.11", ""s, "python3.11"},
    {"bash", "bash\0script.sh"s, "script.sh"},
    {"python3.11", "python3\0game.py\0"s + kLongArgument, "game.py"},
    {"python3.11", "python3\0/"s + kLongArgument + "/game.py\0"s, "python3.11"},
    {"python3.11", "\0"s, "python3.11"},

    // Not named from arguments.
    {"java", "java\0-jar\0app.jar\0"s, "java"},
    {"pythonw", "pythonw\0game.py\0"s, "pythonw"},
    {"sleep", "sleep\0script.py\0"s, "sleep"},
};

class ProgramNameTest : public ::testing::Test {
 protected:
  // The block goes through a real file and the real reader.
  std::string NameFromFile(const CommandLine& line) {
    // The stream is a temporary, so the block is flushed and the file closed at the end of this
    // statement, before ReadArguments opens it. Truncation matters because the rows share one file
    // and a longer block may come before a shorter one.
    std::ofstream(dir.path() / "cmdline", std::ios::binary | std::ios::trunc) << line.block;
    UniqueFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    char buffer[kArgumentBufferSize];
    // The name can be a view into buffer, which ends with this call, so it is copied into a string
    // here.
    return std::string(
        ProgramName(line.executable, ReadArguments(folder.get(), "cmdline", buffer)));
  }

  TempDir dir;
};

TEST_F(ProgramNameTest, NamesTheProgramFromTheArgumentBlock) {
  for (const CommandLine& line : kCommandLines) {
    SCOPED_TRACE(std::string(line.executable) + " with " + line.block.substr(0, 80));
    // The walk reads arguments only where this says so.
    if (std::string(line.executable) != line.program) {
      // Tested in one direction: a row that keeps the executable's name tells nothing, as both
      // "sleep" and "bash" with -c keep theirs.
      EXPECT_TRUE(NamedByArguments(line.executable));
    }
    EXPECT_EQ(NameFromFile(line), line.program);
  }
}

TEST(NamedByArguments, OnlyLoadersAndInterpreters) {
  // Digits and dots may follow an interpreter's name, so "perl5.36.0" counts as perl.
  for (const char* name : {"wine",       "wine64", "wine-preloader", "wine64-preloader",
                           "sh",         "bash",   "dash",           "zsh",
                           "ksh",        "fish",   "python",         "python3",
                           "python3.11", "perl",   "perl5.36.0",     "ruby3.1",
                           "node",       "nodejs", "lua5.4",         "php8.2",
                           "tclsh8.6"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(NamedByArguments(name));
  }
  // Near misses: "3.11" is a version without a name, "python3-config" goes on after its version,
  // "pythonw" and "xsh" merely contain a known name, and "Bash" differs in case.
  for (const char* name : {"", "3.11", "sleep", "java", "wineserver", "winecfg", "pythonw",
                           "python3-config", "bash.exe", "Bash", "xsh"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NamedByArguments(name));
  }
}

TEST(ReadArguments, CutsALongBlockAfterItsLastWholeArgument) {
  TempDir dir;
  UniqueFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  char buffer[kArgumentBufferSize];
  // This has to run before the loop below creates the file. A missing file reads as an empty
  // block, not as an error.
  EXPECT_TRUE(ReadArguments(folder.get(), "cmdline", buffer).empty())
      << "no cmdline: the process has gone";

  // With N for kArgumentBufferSize: N bytes ending in NUL come back whole. "a\0" and N more bytes
  // overflow and are cut back to "a\0". N + 1 bytes without a NUL hold no whole argument, so
  // nothing is left. A block that fits keeps its unterminated tail, as "a\0b" does.
  struct Case {
    std::string block;
    std::string read;
  } cases[] = {
      {"a\0b"s, "a\0b"s},
      {std::string(kArgumentBufferSize - 1, 'x') + '\0',
       std::string(kArgumentBufferSize - 1, 'x') + '\0'},
      {"a\0"s + std::string(kArgumentBufferSize, 'x'), "a\0"s},
      {std::string(kArgumentBufferSize + 1, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block.size());
    std::ofstream(dir.path() / "cmdline", std::ios::binary | std::ios::trunc) << c.block;
    EXPECT_EQ(ReadArguments(folder.get(), "cmdline", buffer), c.read);
  }

  // A process on its way out has no arguments left to read.
  pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  // _exit skips the exit handlers and the stdio buffers inherited from the parent; exit could
  // print the test output held there a second time.
  if (zombie == 0) _exit(0);
  siginfo_t info{};
  // WNOWAIT waits for the child's exit but leaves it unreaped, so its /proc entry is still there
  // for the read below. A plain wait would remove the entry, and the read would only repeat the
  // missing-file check above.
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
  std::string zombie_path = "/proc/" + std::to_string(zombie) + "/cmdline";
  EXPECT_TRUE(ReadArguments(AT_FDCWD, zombie_path.c_str(), buffer).empty());
  // Reaps the child, which must not happen before the read.
  waitpid(zombie, nullptr, 0);

  std::string_view own = ReadArguments(AT_FDCWD, "/proc/self/cmdline", buffer);
  // Holds for a command line of any length: the kernel ends the last argument with a NUL, and an
  // overlong block is cut just after one.
  EXPECT_TRUE(own.ends_with('\0'));
  // Ties the test to its binary: "platform_tests" has to appear in the command line it is started
  // with.
  EXPECT_NE(own.find("platform_tests"), std::string_view::npos) << own;
}

}  // namespace
