#!/usr/bin/env bash
# Puts the client's installer together: installer/setup.sh followed by a gzip-compressed tar archive
# of an application folder laid out by `cmake --install` (the stage), for one version.
#
#   make_installer.sh --stage DIR --version VERSION --output FILE
#
# The stage's Config.db is written for VERSION, so one build can make installers of any version.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

stage="" version="" output=""
while [ $# -gt 0 ]; do
  case "$1" in
    --stage) stage=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --output) output=$2; shift 2 ;;
    *) echo "make_installer.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -z "$stage" ] || [ -z "$version" ] || [ -z "$output" ]; then
  echo "usage: make_installer.sh --stage DIR --version VERSION --output FILE" >&2
  exit 2
fi
if ! [[ "$version" =~ ^[0-9A-Za-z._+~-]+$ ]]; then
  echo "make_installer.sh: unusable version \"$version\"" >&2
  exit 2
fi
for name in quillmere quillmere.png quillmere.desktop ConfigureFile.xml; do
  [ -f "$stage/$name" ] || { echo "make_installer.sh: the stage has no $name" >&2; exit 1; }
done
printf '[Item]\nVersion=%s\n' "$version" >"$stage/Config.db"

work=$(mktemp -d "${output}.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$stage" && tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$work/payload.tar.gz" -- *)
bytes=$(stat -c %s "$work/payload.tar.gz")
sha256=$(sha256sum "$work/payload.tar.gz" | cut -d' ' -f1)

awk -v version="$version" -v bytes="$bytes" -v sha256="$sha256" -v template="$here/quillmere.desktop.in" '
  $0 == "@DESKTOP_TEMPLATE@" { while ((getline line < template) > 0) print line; next }
  { gsub(/@VERSION@/, version); gsub(/@PAYLOAD_BYTES@/, bytes); gsub(/@PAYLOAD_SHA256@/, sha256); print }
' "$here/setup.sh" >"$work/installer"
cat "$work/payload.tar.gz" >>"$work/installer"
chmod 755 "$work/installer"
mv -f "$work/installer" "$output"
