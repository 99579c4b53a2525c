# Debian source packages through a private deb-src list beside the work
# folder, so the system's apt sources are left alone. Sourced with APTSRC set;
# gives aptsrc PKG [VERSION], which downloads into the current folder.
if [ ! -f "$APTSRC/src.sources" ]; then
    mkdir -p "$APTSRC/lists/partial" "$APTSRC/cache/archives/partial"
    # The system's own Debian sources, as source-package lists.
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f"; echo
    done > "$APTSRC/src.sources"
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list > "$APTSRC/src.list"
    fi
fi
APTO=(-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$APTSRC"
      -o Dir::State::Lists="$APTSRC/lists" -o Dir::Cache="$APTSRC/cache")
apt_src_updated=
aptsrc() { # aptsrc PKG [VERSION]  (downloads into the current directory)
    local pkg=$1 ver=${2:-} v
    if [ -z "$apt_src_updated" ]; then apt-get "${APTO[@]}" update >/dev/null; apt_src_updated=1; fi
    if [ -n "$ver" ]; then apt-get "${APTO[@]}" source --download-only "$pkg=$ver"; return; fi
    # Newest first, falling back to older versions: a mirror may lack the
    # debian-security pool (seen here: 404 for zlib, postgresql-15).
    for v in $(apt-cache "${APTO[@]}" showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -rV | uniq); do
        apt-get "${APTO[@]}" source --download-only "$pkg=$v" && return 0
    done
    return 1
}

