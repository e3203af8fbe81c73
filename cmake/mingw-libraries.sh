#!/usr/bin/env bash
# Cross-builds the archive libraries that kazura.exe links statically (zlib,
# lhasa's liblhasa, libarchive) from Debian's own source packages, fetched
# with apt-get source by name from the Debian archives this system's apt is
# set up for. Sources and built prefixes stay in CACHE, one folder per
# package and version, so that later runs build nothing; a build goes into a
# temporary folder and is renamed into place when whole, so that one cut
# short leaves nothing that looks finished.
#
#     mingw-libraries.sh CACHE HOST CC
#
# HOST is the target triple (x86_64-w64-mingw32), CC its C compiler. Prints
# each library's prefix on a line of its own, in the order zlib, lhasa,
# libarchive; the log of each step goes to standard error.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 CACHE HOST CC" >&2
    exit 2
fi
cache=$1 host=$2 cc=$3
# A changed recipe builds every library anew, beside the old builds.
recipe=$(sha256sum "$0" | cut -c1-12)
# Every core, unless CMake's own setting for parallel builds says otherwise.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

for tool in apt-get dpkg-source autoreconf libtoolize make flock "$cc"; do
    if ! command -v "$tool" >/dev/null; then
        echo "mingw-libraries: $tool is missing (packages: apt, dpkg-dev, autoconf," \
             "automake, libtool, make, util-linux, gcc-mingw-w64-x86-64-posix)" >&2
        exit 1
    fi
done

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
# One fetch or build at a time, whichever build folder asks.
exec 9>"$cache/lock"
flock 9
# Under the lock, a temporary folder is what a run cut short left behind.
rm -rf "$cache"/.fetch.* "$cache"/.build.*

# apt with a configuration of its own: the source lists of Debian's archives
# the system takes its packages from, in a folder of the cache, so that the
# system's own configuration and lists stay as they are.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
apt=(-q -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
     -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache")
# Run as root, apt downloads as its own user, who may not enter the cache.
if [ "$(id -u)" -eq 0 ]; then
    apt+=(-o APT::Sandbox::User=root)
fi

# A deb-src entry for each archive a deb entry names (one-line or deb822
# sources alike, as apt itself reads them): Debian's own, and those whose
# origin is not known yet because the system's lists were never fetched.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
wanted_sources() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN)' \
            'Created-By: Packages' |
        while read -r uri release component origin; do
            if [ "$origin" = Debian ] && [ -f "$keyring" ]; then
                echo "deb-src [signed-by=$keyring] $uri $release $component"
            elif [ -z "$origin" ]; then
                echo "deb-src $uri $release $component"
            fi
        done | sort -u
}
sources=$(wanted_sources)
if [ -z "$sources" ]; then
    echo "mingw-libraries: apt names no Debian archive (sources.list, sources.list.d)" >&2
    exit 1
fi
# The lists are fetched again when the archives change or a day has passed.
if [ "$sources" != "$(cat "$apt_dir/sources.list" 2>/dev/null)" ] ||
        [ -z "$(find "$apt_dir/updated" -mtime -1 2>/dev/null)" ]; then
    printf '%s\n' "$sources" >"$apt_dir/sources.list"
    echo "mingw-libraries: reading the source lists of Debian's archives" >&2
    if apt-get "${apt[@]}" update >"$apt_dir/update.log" 2>&1; then
        touch "$apt_dir/updated"
    elif ! compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
        cat "$apt_dir/update.log" >&2
        echo "mingw-libraries: no source list of Debian's could be read" >&2
        exit 1
    else
        grep '^[EW]:' "$apt_dir/update.log" >&2 || true
        echo "mingw-libraries: going on with the source lists read before" >&2
    fi
fi
releases=$(awk '{ print $(NF - 1) }' "$apt_dir/sources.list" | sort -u)

# The version apt-get source would fetch for a selection (PACKAGE or
# PACKAGE/RELEASE), without its epoch, as it names the .dsc.
source_version() {
    apt-get "${apt[@]}" source --print-uris "$1" 2>/dev/null |
        sed -n "s/^'[^']*' [^_ ]*_\([^ ]*\)\.dsc .*/\1/p" | head -n 1
}

# Fetches PACKAGE's sources (the newest, or else the newest of one release
# whose files the archive serves) and builds them with the function
# build_PACKAGE, unless a build of that version and recipe is there.
library() {
    local package=$1 selection version folder prefix work started status
    for selection in "$package" $(printf "$package/%s " $releases); do
        version=$(source_version "$selection")
        [ -n "$version" ] || continue
        folder=$cache/$package-$version
        prefix=$folder/$host-$recipe
        if [ -d "$prefix" ]; then
            echo "$prefix"
            return
        fi
        # A version the archive lists but does not serve is tried again only
        # once the lists have been read again.
        if [ "$folder.missing" -nt "$apt_dir/updated" ]; then
            continue
        fi
        if [ ! -d "$folder/source" ]; then
            work=$(mktemp -d "$cache/.fetch.XXXXXX")
            echo "mingw-libraries: fetching $package $version" >&2
            if ! (cd "$work" && apt-get "${apt[@]}" source --download-only "$selection") \
                    >"$cache/fetch.log" 2>&1; then
                echo "mingw-libraries: the archive serves no $package $version" \
                     "($(grep -m 1 '^E:' "$cache/fetch.log" || tail -n 1 "$cache/fetch.log"))" >&2
                rm -rf "$work"
                touch "$folder.missing"
                continue
            fi
            mkdir -p "$folder"
            mv -T "$work" "$folder/source"
        fi
        work=$(mktemp -d "$cache/.build.XXXXXX")
        echo "mingw-libraries: building $package $version for $host" >&2
        started=$SECONDS
        # Outside a condition, so that the first failing step ends the build.
        set +e
        (
            set -ex
            dpkg-source -x "$folder"/source/*.dsc "$work/source"
            cd "$work/source"
            "build_$package" "$prefix" "$work/install"
            # Debian's statement of the authors and licence, which a program
            # linked with the library carries along.
            install -D -m 644 debian/copyright "$work/install$prefix/share/doc/$package/copyright"
        ) >"$work/log" 2>&1
        status=$?
        set -e
        if [ $status -ne 0 ]; then
            tail -n 40 "$work/log" >&2
            echo "mingw-libraries: $package $version did not build; its log, kept until the next run, is $work/log" >&2
            exit 1
        fi
        # No libtool archives: they name the folders of the build.
        find "$work/install" -name '*.la' -delete
        mv -T "$work/install$prefix" "$prefix"
        rm -rf "$work"
        echo "mingw-libraries: built $package in $((SECONDS - started)) s" >&2
        echo "$prefix"
        return
    done
    echo "mingw-libraries: no sources of $package could be fetched" >&2
    exit 1
}

# The static libraries alone: no shared ones, programs, tests or manuals.
export CFLAGS=-O2
build_zlib() {
    CHOST=$host CC=$cc ./configure --static --prefix="$1"
    make -j"$jobs" libz.a
    make install DESTDIR="$2"
}

build_lhasa() {
    mkdir -p autotools
    autoreconf -fi
    ./configure --host="$host" --prefix="$1" --disable-shared --enable-static \
        CC="$cc" CXX="${cc/gcc/g++}"
    make -C lib -j"$jobs"
    make -C lib install DESTDIR="$2"
    make install-pkgconfigDATA DESTDIR="$2"
}

# Reading ZIP's deflate needs zlib; the formats libarchive reads by itself
# come along. No other library: no crypto, XML, iconv, ACLs or extended
# attributes, none of which reading a member's name and bytes needs.
build_libarchive() {
    sh build/autogen.sh
    ./configure --host="$host" --prefix="$1" --disable-shared --enable-static \
        --disable-bsdtar --disable-bsdcpio --disable-bsdcat --disable-acl --disable-xattr \
        --disable-posix-regex-lib --with-zlib --without-bz2lib --without-libb2 --without-iconv \
        --without-lz4 --without-zstd --without-lzma --without-lzo2 --without-cng \
        --without-mbedtls --without-nettle --without-openssl --without-xml2 --without-expat \
        CC="$cc" CPPFLAGS="-I$zlib/include" LDFLAGS="-L$zlib/lib"
    make -j"$jobs" libarchive.la
    make install-libLTLIBRARIES install-includeHEADERS install-pkgconfigDATA DESTDIR="$2"
}

zlib=$(library zlib)
echo "$zlib"
library lhasa
library libarchive
