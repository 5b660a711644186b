#!/usr/bin/env bash
# The programs on a real kernel's USB-serial stack: Debian's packaged kernel (downloaded and unpacked,
# never installed) boots in QEMU (TCG) from a small initramfs holding busybox, nqv-upload with its
# libraries and the kernel's own USB and ftdi_sio modules; two emulated FTDI converters, the
# machine's (serial NQV4, its line a pseudo-terminal played by the simulated machine) and another
# (OTHER1). build/tests/kernel/kernel_tests drives the guest and checks what each program left.
#   scripts/kernel-test.sh [BUILD]        BUILD: the build folder (default: build)
# The kernel package is kept in ${NQV_KERNEL_CACHE:-~/.cache/nqv-kernel}. The guest's console and
# the commands it ran are in BUILD/kernel-leg/, shown when the leg fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$PWD/$build/kernel-leg
cache=${NQV_KERNEL_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/nqv-kernel}
mkdir -p "$cache" "$work"
say() { echo "kernel-test: $*"; }

# The kernel image package the distribution's linux-image-amd64 stands for now.
pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
if [ -z "$pkg" ]; then
    say "the package lists do not know linux-image-amd64; updating them"
    apt-get update -qq
    pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ { print $2; exit }')
fi
unpacked=$cache/$pkg
if [ ! -d "$unpacked/boot" ]; then
    deb=$(ls "$cache/${pkg}"_*.deb 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ]; then
        say "downloading $pkg"
        # A list older than the mirror names a file it no longer has: update and try again.
        (cd "$cache" && apt-get download "$pkg" >/dev/null 2>&1) ||
            { apt-get update -qq && (cd "$cache" && apt-get download "$pkg" >/dev/null); }
        deb=$(ls "$cache/${pkg}"_*.deb | head -n 1)
    fi
    rm -rf "$unpacked.part"
    mkdir -p "$unpacked.part"
    # Only the kernel and its USB modules: the whole package unpacks to some 400 MB.
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$unpacked.part" --wildcards './boot/vmlinuz-*' \
        './lib/modules/*/modules.builtin' './lib/modules/*/kernel/drivers/usb/*'
    mv "$unpacked.part" "$unpacked"
    # An older kernel the distribution has replaced is not kept.
    find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$pkg" ! -name "${pkg}_*.deb" \
        -exec rm -rf {} +
fi
kernel=$(ls "$unpacked"/boot/vmlinuz-* | head -n 1)
version=${kernel##*/vmlinuz-}
moddir=$unpacked/lib/modules/$version
say "kernel $version"

# The initramfs: busybox, the guest's scripts, the program with the libraries it links, the modules.
root=$work/root
rm -rf "$root"
mkdir -p "$root/bin" "$root/lib/modules"
cp /bin/busybox "$root/bin/busybox"
cp tests/kernel/guest/init "$root/init"
cp tests/kernel/guest/port-of tests/kernel/guest/port-state tests/kernel/guest/wait-port "$root/bin/"
program=$build/cli/nqv-upload
strip -o "$root/bin/nqv-upload" "$program"
for lib in $(ldd "$program" | grep -o '/[^ ]*'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done

# Each module after the ones it needs, as its own .modinfo lists them (the package has no
# modules.dep: depmod makes it at installation); one built into the kernel has no file.
declare -A file=() loaded=()
while read -r f; do
    n=${f##*/}
    n=${n%%.ko*}
    file[${n//-/_}]=$f
done < <(cd "$moddir" && find kernel -name '*.ko*')
order=()
load() {
    local m=${1//-/_} f deps d
    [ -n "${loaded[$m]:-}" ] && return
    loaded[$m]=1
    f=${file[$m]:-}
    if [ -z "$f" ]; then
        grep -q "/${m//_/[-_]}.ko" "$moddir/modules.builtin" || { say "no module $m in $pkg"; exit 1; }
        return
    fi
    deps=$(unpackedModule "$f" | tr '\0' '\n' | sed -n 's/^depends=//p')
    for d in ${deps//,/ }; do load "$d"; done
    order+=("$f")
}
unpackedModule() {
    case "$1" in
    *.xz) xz -dc "$moddir/$1" ;;
    *.zst) zstd -dc "$moddir/$1" ;;
    *) cat "$moddir/$1" ;;
    esac
}
for name in usbserial ftdi_sio xhci_pci; do load "$name"; done
: >"$root/modules.order"
for f in "${order[@]}"; do
    plain=${f##*/}
    plain=${plain%%.ko*}.ko
    unpackedModule "$f" >"$root/lib/modules/$plain"
    echo "$plain" >>"$root/modules.order"
done
say "modules: $(tr '\n' ' ' <"$root/modules.order")"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initramfs.cpio"

export NQV_GUEST_KERNEL=$kernel NQV_GUEST_INITRD=$work/initramfs.cpio NQV_GUEST_WORK=$work
started=$SECONDS
if ! "$build/tests/kernel/kernel_tests"; then
    say "failed; the guest's console ($work/console.log):"
    tail -n 80 "$work/console.log" || true
    say "the commands it ran ($work/commands.log):"
    tail -n 200 "$work/commands.log" || true
    exit 1
fi
say "passed in $((SECONDS - started)) s"
