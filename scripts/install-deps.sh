#!/usr/bin/env bash
# Installs the Debian 12 packages that the project needs. Two sections:
#   scripts/install-deps.sh --run   what the client and the test conferencing server need to be
#                                   configured, built and run (the run command, run-client.sh)
#   scripts/install-deps.sh         that and what the tests and benchmarks need besides (the
#                                   test command, run-tests.sh)
# Idempotent and non-interactive: one dpkg-query for the whole list; `apt-get update` runs at
# most once, and only when something is missing.
set -euo pipefail

# The run command: the build (with the tests' configuration, which the test conferencing server
# is part of, and without the benchmarks), the client and the test conferencing server.
RUN_PACKAGES=(
    # toolchain
    build-essential g++ cmake ninja-build ccache pkg-config mold
    # runtime libraries
    uuid-dev libexpat1-dev libssl-dev libc-ares-dev zlib1g-dev libcjson-dev
    libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-regex-dev
    # X11 window and display lists, the system bus
    libx11-dev libxrandr-dev libdbus-1-dev
    # screen capture: shared-memory images (MIT-SHM) and the cursor image (XFixes)
    libxext-dev libxfixes-dev
    # the video pipeline's debug window: OpenGL through GLUT; the video displays' OpenGL, on
    # Mesa's renderer where the desktop has no driver of its own
    freeglut3-dev libgl-dev libgl1-mesa-dri
    # the audio resampler
    libspeexdsp-dev
    # the audio codecs: Speex and Opus, and the speech codecs (G.711 and G.722, G.729A,
    # G.723.1, GSM-AMR, AMR-WB) behind the signal kit's wrapper
    libspeex-dev libopus-dev libspandsp-dev libbcg729-dev libavcodec-dev
    libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
    # the image-processing layer's scaling and colour conversion, its H.261 and H.263 codecs
    # and its JPEG kit
    libswscale-dev libavutil-dev libjpeg62-turbo-dev
    # the audio device layer (PulseAudio client) and the speech processing it runs
    libpulse-dev libwebrtc-audio-processing-dev
    # the desktop's user interface: Qt 5 (Core, Gui, Widgets, Network) and its meta-object compiler
    qtbase5-dev qtbase5-dev-tools
    # lrelease: the desktop's translations (.ts) into the .qm files beside the program
    qttools5-dev-tools
    # the build-time renderer of the desktop's SVG icons into its resource bundles
    libqt5svg5-dev
    # one font for every machine, so the pictures' initials render alike everywhere
    fonts-dejavu-core fontconfig
    # the interface's own fonts (the style sheet's font list names helvetica and arial)
    fonts-liberation2
    # the remembered sign-in password in the Secret Service
    libsecret-1-dev
    # screen sharing on a Wayland desktop: the desktop portal's screen casts arrive as PipeWire
    # video streams
    libpipewire-0.3-dev
    # the test conferencing server: prosody with its certificates, its media legs (libnice's
    # agent on a GLib main loop, with libsrtp2 and OpenSSL's DTLS), the test framework it is
    # built with, and the libraries the tests' configuration looks for (H.264, STUN)
    prosody lua-bitop openssl libnice-dev libsrtp2-dev libglib2.0-dev
    libgtest-dev libgmock-dev googletest libopenh264-dev libre-dev
    # the run command's settings file
    python3
)

# The test command, besides the above: the tests' peers and tools, and the benchmarks.
PACKAGES=(
    # toolchain: the libFuzzer build; the format check (clang-format 14, which the tree's
    # .clang-format is written for)
    clang clang-format
    # benchmark frameworks; perf for the instruction counts of the rows near their goal
    # (where the machine counts instructions; callgrind, from valgrind below, elsewhere)
    libbenchmark-dev libfmt-dev linux-perf
    # peers and tools the tests start or call
    libxml2-utils tshark procps iproute2 valgrind python3-jwt
    # the shaped-call journey's random loss and link cuts (nftables) and its delayed link (a
    # hub switch with a wire filter between two taps: this kernel has no netem)
    nftables vde2
    python3-cryptography dnsmasq-base xvfb dbus-daemon
    # the spelling check of the texts (scripts/check-spelling.sh)
    codespell
    # the steady background load of scripts/ci-timing.sh --load
    stress-ng
    # the whiteboard tests render SVG and turn the picture into grey bytes
    librsvg2-bin ffmpeg
    # the XMPP ping benchmark compares with this library
    libstrophe-dev
    # SDP peers of the tests (ffprobe and ffmpeg, an ICE agent) and the SDP benchmark's rival
    ffmpeg libgstreamer-plugins-base1.0-dev
    # the TURN server the ICE tests allocate through
    coturn
    # the second XMPP server of the XMPP client tests (they run instances of their own)
    ejabberd
    # the client-side compositor's test owner: glxinfo for the renderer line in the test log
    mesa-utils
    # the Wayland journey: a headless compositor with its XWayland (where the client runs), the
    # desktop portal with its wlroots backend, PipeWire with its session manager, a native
    # Wayland window (Qt's Wayland platform and the Wayland client library of the backend's shim)
    sway xwayland xdg-desktop-portal xdg-desktop-portal-wlr pipewire wireplumber qtwayland5
    libwayland-dev
    # the audio tests' measuring peer
    sox
    # the RTP send-path tests' receiving peer: depayloaders and the SRTP decoder
    gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    # the audio encoder tests' G.722 decoding peer
    gstreamer1.0-libav
    # the JPEG tests' peers
    libjpeg-turbo-progs
    # the H.264 parameter-set tests' stream source (read back through ffmpeg's header trace)
    x264
    # the audio device tests start a private PulseAudio daemon and play and record through its
    # tools
    pulseaudio pulseaudio-utils
    # the Secret Service for the sign-in tests: a provider (gnome-keyring), its command-line
    # client and a key presser for the Shift test under Xvfb
    gnome-keyring libsecret-tools xdotool
    # the desktop entry's validator (desktop-file-validate) and screenshots of the client
    # under Xvfb (import, identify)
    desktop-file-utils imagemagick
    # what the client shows, read by the tests through the accessibility tree (AT-SPI)
    at-spi2-core python3-pyatspi
)

wanted=("${RUN_PACKAGES[@]}")
if [ "${1:-}" != --run ]; then
    wanted+=("${PACKAGES[@]}")
fi

# One query for the whole list: a package that is not installed shows another status, one that
# dpkg has never heard of shows nothing.
declare -A installed=()
while read -r status name; do
    if [ "$status" = ii ]; then
        installed[${name%%:*}]=1
    fi
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for p in "${wanted[@]}"; do
    if [ -z "${installed[$p]:-}" ]; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

# The package's own ejabberd service is of no use here: the tests start instances of their own
# (own folders, ports, node name and cookie). Where the installation started it, it stops.
if [[ " ${missing[*]} " == *" ejabberd "* ]]; then
    $SUDO invoke-rc.d ejabberd stop >/dev/null 2>&1 || true
fi
