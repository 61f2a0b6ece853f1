#!/usr/bin/env bash
# Saves the option lists of the interpreters that src/programs/interpreters.cc
# knows as tests/programs/data/interpreters/NAME.txt, which interpreters_test
# reads to check the table. Each file's first line names the package, its
# version and where the text came from; the rest is the interpreter's own
# --help, or its manual's option list where --help leaves options out.
# Needs the interpreters installed, which the tests themselves do not:
#   apt-get install bash dash zsh ksh mksh fish python3 perl ruby nodejs lua5.4 php-cli tcl
# Run it after an interpreter's new version, then look at the diff and at
# the test's verdict.
set -euo pipefail

out="$(cd "$(dirname "$0")/.." && pwd)/tests/programs/data/interpreters"
mkdir -p "$out"
# Plain ASCII and a fixed width, so that a new run differs only where the
# text does.
export LC_ALL=C MANWIDTH=100 MAN_KEEP_FORMATTING=

# Lines of man page $1 from the line matching $2 up to the one before the
# line matching $3 (both basic regular expressions).
man_part() {
  man "$1" 2>/dev/null | col -bx | sed -n "/$2/,/$3/p" | sed '$d'
}

# save NAME PACKAGE SOURCE COMMAND...: the output of COMMAND, standard error
# too, under a first line naming PACKAGE's version and SOURCE.
save() {
  local name=$1 package=$2 source=$3
  shift 3
  {
    echo "# $package $(dpkg-query -W -f='${Version}' "$package"): $source"
    "$@" 2>&1 || true  # some print their usage with a failing status
  } >"$out/$name.txt"
  echo "saved $out/$name.txt"
}

bash_text() {
  /bin/bash --help
  man_part bash '^OPTIONS' '^ARGUMENTS'
}
zsh_text() {
  /usr/bin/zsh --help
  man_part zsh 'long  *option  *.--emulate' '^$'
}

save bash bash "bash --help; man bash, OPTIONS" bash_text
save dash dash "man dash, SYNOPSIS" man_part dash '^SYNOPSIS' '^DESCRIPTION'
save zsh zsh "zsh --help; man zsh, the paragraph on --emulate" zsh_text
save ksh ksh93u+m "ksh --help" /usr/bin/ksh93 --help
save mksh mksh "man mksh, SYNOPSIS" man_part mksh '^SYNOPSIS' '^DESCRIPTION'
save fish fish "fish --help, its option list" \
  sh -c "/usr/bin/fish --help | col -bx | sed -n '/options are available/,/exit status/p'"
save python python3.11 "python3 --help" /usr/bin/python3 --help
save perl perl "perl -h" /usr/bin/perl -h
save ruby ruby3.1 "ruby --help" /usr/bin/ruby --help
save node nodejs "node --help" /usr/bin/node --help
save lua lua5.4 "lua5.4 -h" /usr/bin/lua5.4 -h
# php -h leaves out the long options; its manual lists them all.
save php php8.2-cli "man php, OPTIONS" man_part php '^OPTIONS' '^FILES'
save tclsh tcl8.6 "man tclsh, SYNOPSIS" man_part tclsh '^SYNOPSIS' '^DESCRIPTION'
