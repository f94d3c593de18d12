#!/bin/bash
# The client's installer: this script followed by a gzip-compressed tar archive of the client's files
# for one version (installer/make_installer.sh puts the two together).
#
#   ZULsetup.exe                 beside an installed client (as the client's update prompt starts it):
#                                waits for that client to end, updates it in place, starts it again;
#                                anywhere else: a first install into ~/.local/share/quillmere
#   ZULsetup.exe --prefix DIR    installs into DIR: a first install, or an update of the client there
#
# Options: --prefix DIR; --wait SECONDS (how long a running client of the folder may take to end,
# default 60); --no-start (do not start the client after an update, nor the earlier one again after
# a failed update); --version; --help.
#
# Exit status: 0 installed; 1 wrong usage; 2 nothing installed: a file could not be read, written or
# replaced (the earlier version stays as it was); 3 nothing installed: a client of that folder is
# still running; 4 nothing installed: the Qt WebEngine runtime is missing.
#
# What it does is logged on standard error and, once the folder can be written, in
# <folder>/ZULLog/setup_<start time>.txt.
set -u -o pipefail
umask 022
# The client that started the installer leaves it every descriptor it had open without
# close-on-exec, its debugging port's listening socket among them. Kept, they would outlive that
# client in the installer and in the client started after the update, which could then not open
# the port itself. Only the standard streams stay.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  [ "$fd" -gt 2 ] && eval "exec $fd>&-"  # one that is already closed stays so, silently
done
# The client that started the installer takes the readers of its standard streams with it when it
# ends; a write there must not end the installer half-way.
trap '' PIPE HUP

readonly VERSION='@VERSION@'
readonly PAYLOAD_BYTES='@PAYLOAD_BYTES@'
readonly PAYLOAD_SHA256='@PAYLOAD_SHA256@'

readonly EXECUTABLE=quillmere
readonly ICON=quillmere.png
readonly DESKTOP_ENTRY=quillmere.desktop
readonly CONFIG_DB=Config.db
# The user's own data in the folder: never replaced, never removed.
readonly USER_DATA=(LocalStorage ZULLog ConfigureFile.xml)
# The Qt WebEngine runtime as Debian packages it.
readonly RUNTIME_PACKAGES=(libqt5webenginecore5 libqt5webenginewidgets5 libqt5webengine-data)

readonly EXIT_USAGE=1 EXIT_WRITE=2 EXIT_RUNNING=3 EXIT_RUNTIME=4

# The desktop entry, with @EXEC@ (the quoted command) and @ICON@ to fill in.
desktop_template() {
  cat <<'DESKTOP_TEMPLATE'
@DESKTOP_TEMPLATE@
DESKTOP_TEMPLATE
}

# ---- logging ---------------------------------------------------------------------------------------

stamp=$(date '+%Y-%m-%d_%H-%M-%S')
log_file=""
pending_log=""  # lines written before the log file could be opened

log() {
  local line
  line="[$(date '+%Y-%m-%d %H:%M::%S %3N')] $*"
  printf 'ZULsetup: %s\n' "$*" >&2
  if [ -n "$log_file" ]; then
    printf '%s\r\n' "$line" >>"$log_file" 2>/dev/null
  else
    pending_log+="$line"$'\r\n'
  fi
  return 0
}

# Logs into <folder>/ZULLog from now on, when the folder can be written; the lines so far go first.
open_log() {
  local file="$1/ZULLog/setup_$stamp.txt"
  mkdir -p -- "$1/ZULLog" 2>/dev/null && printf '%s' "$pending_log" >>"$file" 2>/dev/null || return 0
  log_file=$file
  pending_log=""
}

# ---- the folder and the running client --------------------------------------------------------------

# Process ids of running programs started from the folder's executable (the client and its browser
# sub-processes, which run the same file). A file replaced while it runs shows as "(deleted)".
running_clients() {
  local pattern
  pattern=$(printf '%s' "$app_dir/$EXECUTABLE" | sed 's/[][*?\\]/\\&/g')
  find /proc/[0-9]*/exe -maxdepth 0 \( -lname "$pattern" -o -lname "$pattern (deleted)" \) \
    2>/dev/null | cut -d/ -f3 | tr '\n' ' '
  return 0  # find complains about processes that ended or are not the user's
}

# Waits until no program of the folder runs; false when some still run after $wait_seconds.
wait_for_clients() {
  local pids deadline=$((SECONDS + wait_seconds)) waited=0
  while pids=$(running_clients); [ -n "$pids" ]; do
    if [ "$waited" = 0 ]; then
      log "waiting up to $wait_seconds s for the client to end (process ${pids% })"
      waited=1
    fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
  [ "$waited" = 0 ] || log "the client has ended"
  return 0
}

# Debian packages of the runtime that dpkg does not list as installed.
missing_runtime_packages() {
  command -v dpkg-query >/dev/null || return 0
  local admin=() package
  if [ -n "${ZULSETUP_DPKG_ADMINDIR_FOR_TESTING:-}" ]; then
    admin=(--admindir="$ZULSETUP_DPKG_ADMINDIR_FOR_TESTING")
  fi
  for package in "${RUNTIME_PACKAGES[@]}"; do
    # One line per architecture the package is known for.
    grep -qx installed <<<"$(dpkg-query "${admin[@]}" -W -f='${db:Status-Status}\n' "$package" 2>/dev/null)" ||
      printf '%s ' "$package"
  done
}

# Libraries of the client that the dynamic loader cannot find (systems without dpkg, hand-made setups).
unresolved_libraries() {
  LC_ALL=C ldd "$1" 2>/dev/null | awk '/=> not found/ { printf "%s ", $1 }'
}

# ---- the files --------------------------------------------------------------------------------------

# Config.db ($1, may be missing) with [Item] Version set to this installer's version; every other
# line stays as it was.
config_db_with_version() {
  { if [ -f "$1" ]; then cat -- "$1"; fi; } | awk -v version="$VERSION" '
    function put() { print "Version=" version; done = 1 }
    /^\[/ {
      if (section == "Item" && !done) put()
      section = substr($0, 2, index($0, "]") - 2)
    }
    section == "Item" && /^[ \t]*Version[ \t]*=/ { if (!done) put(); next }
    { print }
    END { if (!done) { if (section != "Item") print "[Item]"; put() } }'
}

# A value as one quoted argument of a desktop entry's Exec key.
exec_argument() {
  local value=$1
  value=${value//\\/\\\\}; value=${value//\"/\\\"}; value=${value//\`/\\\`}; value=${value//\$/\\\$}
  value=${value//%/%%}
  value=${value//\\/\\\\}  # the entry's own string escaping
  printf '"%s"' "$value"
}

# The desktop entry for the client in folder $1, with icon $2 (a path or a theme name).
desktop_entry() {
  local entry exec icon
  entry=$(desktop_template)
  exec=$(exec_argument "$1/$EXECUTABLE")
  icon=${2//\\/\\\\}
  entry=${entry//@EXEC@/$exec}
  printf '%s\n' "${entry//@ICON@/$icon}"
}

# The user's menu: the entry and its icon under $XDG_DATA_HOME (~/.local/share).
install_menu_entry() {
  local apps="$data_home/applications" icons="$data_home/icons/hicolor/64x64/apps"
  if mkdir -p -- "$apps" "$icons" &&
    cp -- "$app_dir/$ICON" "$icons/.$ICON.new" && mv -f -- "$icons/.$ICON.new" "$icons/$ICON" &&
    desktop_entry "$app_dir" "${ICON%.png}" >"$apps/.$DESKTOP_ENTRY.new" &&
    mv -f -- "$apps/.$DESKTOP_ENTRY.new" "$apps/$DESKTOP_ENTRY"; then
    log "menu entry: $apps/$DESKTOP_ENTRY"
  else
    log "warning: the menu entry could not be written in $apps; start $app_dir/$EXECUTABLE directly"
  fi
}

# Whether the user's menu entry starts the client of this folder.
menu_entry_is_ours() {
  grep -qxF "Exec=$(exec_argument "$app_dir/$EXECUTABLE")" "$data_home/applications/$DESKTOP_ENTRY" \
    2>/dev/null
}

stage=""
cleanup() { [ -z "$stage" ] || rm -rf -- "$stage"; }
trap cleanup EXIT

committed=()
# Puts the staged files in place, one rename each: every file is either the old one or the new one,
# never partly written. Config.db, which says which version is installed, goes last. When a rename
# fails, the files already replaced get their old versions back.
commit_stage() {
  local previous="$stage/.previous" name names=()
  mkdir -- "$previous" || return 1
  for name in $(ls -A -- "$stage"); do
    [ "$name" = .previous ] || [ "$name" = "$CONFIG_DB" ] || names+=("$name")
  done
  names+=("$CONFIG_DB")
  for name in "${names[@]}"; do
    if [ -e "$app_dir/$name" ] || [ -L "$app_dir/$name" ]; then
      # A second name for the old file costs nothing and brings it back if a later step fails.
      ln -- "$app_dir/$name" "$previous/$name" 2>/dev/null ||
        cp -a -- "$app_dir/$name" "$previous/$name" || { roll_back; return 1; }
    fi
    mv -fT -- "$stage/$name" "$app_dir/$name" || { roll_back; return 1; }
    committed+=("$name")
  done
}

roll_back() {
  local name
  log "putting the earlier files back"
  for name in "${committed[@]}"; do
    if [ -e "$stage/.previous/$name" ] || [ -L "$stage/.previous/$name" ]; then
      mv -fT -- "$stage/.previous/$name" "$app_dir/$name" || log "cannot put back $app_dir/$name"
    else
      rm -f -- "$app_dir/$name"
    fi
  done
  committed=()
}

# ---- outcome ------------------------------------------------------------------------------------------

start_client() {
  local dir
  # The client starts where the one that ran the installer was started (its crash dumps go there),
  # without the variables that client set for its own browser sub-processes.
  dir=$(pwd 2>/dev/null) && [ -d "$dir" ] || dir=$app_dir
  (
    trap - PIPE HUP
    cd -- "$dir" 2>/dev/null || cd -- "$app_dir" || exit 1
    unset QTWEBENGINEPROCESS_PATH QUILLMERE_BRIDGE_BROWSER
    exec setsid "$app_dir/$EXECUTABLE" </dev/null >/dev/null 2>&1 9<&-
  ) &
  log "started $app_dir/$EXECUTABLE (process $!)"
}

created_dir=0
# Ends with status $1 after logging the rest of its arguments; nothing of this version is left in
# the folder. After a failed update the earlier client, untouched, is started again, so that the
# user is not left without it.
fail() {
  local status=$1
  shift
  log "$*"
  log "nothing was installed"
  cleanup
  stage=""
  if [ "$created_dir" = 1 ]; then
    rmdir -- "$app_dir" 2>/dev/null
  elif [ "$start" = 1 ] && [ "$updating" = 1 ] && [ -x "$app_dir/$EXECUTABLE" ] &&
    [ -z "$(running_clients)" ]; then
    start_client
  fi
  exit "$status"
}

usage_error() {
  printf 'ZULsetup: %s (try --help)\n' "$1" >&2
  exit "$EXIT_USAGE"
}

# ---- main -------------------------------------------------------------------------------------------

prefix="" wait_seconds=60 start=1 updating=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix)
      [ $# -ge 2 ] && [ -n "$2" ] || usage_error "--prefix needs a folder"
      prefix=$2
      shift 2
      ;;
    --prefix=?*) prefix=${1#--prefix=}; shift ;;
    --wait)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage_error "--wait needs a number of seconds"
      wait_seconds=$2
      shift 2
      ;;
    --no-start) start=0; shift ;;
    --version) printf '%s\n' "$VERSION"; exit 0 ;;
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) usage_error "unknown option $1" ;;
  esac
done

self=$(readlink -f -- "$0") && [ -f "$self" ] || fail "$EXIT_WRITE" "cannot find the installer's own file ($0)"

data_home=${XDG_DATA_HOME:-}
[[ "$data_home" == /* ]] || data_home=${HOME:-}/.local/share
if [ -n "$prefix" ]; then
  app_dir=$(realpath -m -- "$prefix")
elif [ -f "$(dirname -- "$self")/$EXECUTABLE" ]; then
  app_dir=$(dirname -- "$self")
else
  [ -n "${HOME:-}" ] || usage_error "no home folder (HOME) to install into: give --prefix"
  app_dir=$(realpath -m -- "$data_home/quillmere")
fi
[ -f "$app_dir/$EXECUTABLE" ] && updating=1
[ "$updating" = 1 ] || start=0  # a first install leaves starting to the user
# A first install logs into its folder once it is there; until then only on standard error.
[ "$updating" = 1 ] && [ -w "$app_dir" ] && open_log "$app_dir"

if [ "$updating" = 1 ]; then
  log "updating the client in $app_dir to version $VERSION"
else
  log "installing version $VERSION into $app_dir"
fi

# The archive is checked whole before anything is touched.
size=$(stat -c %s -- "$self") || fail "$EXIT_WRITE" "cannot read $self"
[ "$size" -gt "$PAYLOAD_BYTES" ] || fail "$EXIT_WRITE" "the installer $self is incomplete; download it again"
digest=$(tail -c "$PAYLOAD_BYTES" -- "$self" | sha256sum | cut -d' ' -f1)
[ "$digest" = "$PAYLOAD_SHA256" ] ||
  fail "$EXIT_WRITE" "the installer $self is damaged (its archive does not match its checksum); download it again"

missing=$(missing_runtime_packages)
if [ -n "$missing" ]; then
  fail "$EXIT_RUNTIME" "the Qt WebEngine runtime is not installed: missing Debian packages: ${missing% }." \
    "Install them (as root: apt-get install ${missing% }) and run the installer again."
fi

if [ -e "$app_dir" ] && [ ! -d "$app_dir" ]; then
  fail "$EXIT_WRITE" "$app_dir is not a folder"
fi
if [ "$updating" = 0 ] && [ -d "$app_dir" ] && [ -n "$(ls -A -- "$app_dir" 2>/dev/null)" ]; then
  fail "$EXIT_WRITE" "$app_dir is not empty and holds no client: choose an empty or new folder with --prefix"
fi
if [ ! -d "$app_dir" ]; then
  mkdir -p -- "$app_dir" || fail "$EXIT_WRITE" "cannot make the folder $app_dir"
  created_dir=1
fi

# One installer at a time per folder. The lock goes with the installer's process; the client it
# starts does not inherit it.
exec 9<"$app_dir" || fail "$EXIT_WRITE" "cannot open the folder $app_dir"
flock -n 9 || fail "$EXIT_WRITE" "another installer is at work in $app_dir"

# Stages that an installer killed part-way left behind are of no use.
rm -rf -- "$app_dir"/.ZULsetup-stage.*

# Everything is written beside the installed files first: a folder that cannot be written, or a
# disk that fills up, fails here, with nothing of the earlier version touched.
stage=$(mktemp -d -- "$app_dir/.ZULsetup-stage.XXXXXX") ||
  fail "$EXIT_WRITE" "cannot write into $app_dir"
tail -c "$PAYLOAD_BYTES" -- "$self" | tar -xzf - -C "$stage" --no-same-owner ||
  fail "$EXIT_WRITE" "cannot unpack the client's files into $app_dir"
for name in "${USER_DATA[@]}"; do
  if [ "$name" = ConfigureFile.xml ] && [ ! -e "$app_dir/$name" ]; then
    continue  # a first install gets the example start address
  fi
  rm -rf -- "${stage:?}/$name"
done
desktop_entry "$app_dir" "$app_dir/$ICON" >"$stage/$DESKTOP_ENTRY" ||
  fail "$EXIT_WRITE" "cannot write into $app_dir"

unresolved=$(unresolved_libraries "$stage/$EXECUTABLE")
if [ -n "$unresolved" ]; then
  fail "$EXIT_RUNTIME" "the client's libraries are not all installed: ${unresolved% } cannot be found." \
    "Install Qt WebEngine (as root: apt-get install ${RUNTIME_PACKAGES[*]}) and run the installer again."
fi

if ! wait_for_clients; then
  fail "$EXIT_RUNNING" "the client in $app_dir is still running (process $(running_clients))." \
    "Close it and run the installer again."
fi

# Config.db is read only now: nothing else writes it, and the client has ended.
config_db_with_version "$app_dir/$CONFIG_DB" >"$stage/$CONFIG_DB" ||
  fail "$EXIT_WRITE" "cannot write $stage/$CONFIG_DB"
sync -- "$stage" "$stage"/* || fail "$EXIT_WRITE" "cannot write the client's files into $app_dir"

commit_stage || fail "$EXIT_WRITE" "cannot replace the client's files in $app_dir"
sync -- "$app_dir" 2>/dev/null
cleanup
stage=""
created_dir=0
[ -n "$log_file" ] || open_log "$app_dir"
log "installed version $VERSION in $app_dir"

if [ "$updating" = 0 ] || menu_entry_is_ours; then
  install_menu_entry
fi
exec 9<&-
if [ "$start" = 1 ]; then
  start_client
elif [ "$updating" = 0 ]; then
  log "start it from the menu or with $app_dir/$EXECUTABLE"
fi
exit 0
