#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the program need.
# Idempotent and non-interactive; runs `apt-get update` at most once, and only
# when something is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential g++ cmake ninja-build ccache pkg-config clang mold
    # test and benchmark frameworks
    libgtest-dev libgmock-dev googletest libbenchmark-dev libfmt-dev
    # runtime libraries
    uuid-dev libexpat1-dev libssl-dev libc-ares-dev zlib1g-dev libcjson-dev
    libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-regex-dev
    # peers and tools the tests start or call
    openssl libxml2-utils prosody lua-bitop tshark procps iproute2 valgrind python3 python3-jwt
    python3-cryptography dnsmasq-base xvfb dbus-daemon
    # the whiteboard tests render SVG and turn the picture into grey bytes
    librsvg2-bin ffmpeg
    # the XMPP ping benchmark compares with this library
    libstrophe-dev
    # SDP peers of the tests (ffprobe and ffmpeg, an ICE agent) and the SDP benchmark's rival
    ffmpeg libnice-dev libgstreamer-plugins-base1.0-dev
    # the SRTP tests' oracle and the SRTP benchmark's rival (tests and bench only)
    libsrtp2-dev
    # the media peer (tools/media_peer): libnice's agent on a GLib main loop, with libsrtp2 and
    # OpenSSL's DTLS; coturn and ffmpeg above are its relay and its media
    libglib2.0-dev
    # STUN peers of the ICE tests and the STUN benchmark's rivals (with libnice-dev)
    libre-dev
    # the TURN server the ICE tests allocate through
    coturn
    # the second XMPP server of the XMPP client tests (they run instances of their own)
    ejabberd
    # X11 window and display lists, the system bus
    libx11-dev libxrandr-dev libdbus-1-dev
    # screen capture: shared-memory images (MIT-SHM) and the cursor image (XFixes)
    libxext-dev libxfixes-dev
    # the video pipeline's debug window: OpenGL through GLUT (Mesa under Xvfb in the tests)
    freeglut3-dev
    # the client-side compositor's test owner: GLX on Mesa's software renderer under Xvfb, and
    # glxinfo for the renderer line in the test log
    libgl-dev libgl1-mesa-dri mesa-utils
    # the audio resampler, and the audio tests' measuring peer
    libspeexdsp-dev sox
    # the RTP send-path tests' receiving peer: depayloaders and the SRTP decoder
    gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    # the audio encoder tests' G.722 decoding peer
    gstreamer1.0-libav
    # the audio codecs: Speex and Opus, and the speech codecs (G.711 and G.722, G.729A,
    # G.723.1, GSM-AMR, AMR-WB) behind the signal kit's wrapper
    libspeex-dev libopus-dev libspandsp-dev libbcg729-dev libavcodec-dev
    libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
    # the image-processing layer's scaling and colour conversion (and the video tests' reference)
    libswscale-dev libavutil-dev
    # the image-processing layer's H.261 and H.263 codecs and its JPEG kit; the JPEG tests' peers
    libavcodec-dev libjpeg62-turbo-dev libjpeg-turbo-progs
    # the H.264 parameter-set tests' stream source (read back through ffmpeg's header trace)
    x264
    # the H.264 decoder tests' second encoder (the test harness links it)
    libopenh264-dev
    # the audio device layer (PulseAudio client) and the speech processing it runs; the audio
    # device tests start a private PulseAudio daemon and play and record through its tools
    libpulse-dev libwebrtc-audio-processing-dev pulseaudio pulseaudio-utils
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
    # the remembered sign-in password in the Secret Service; for its tests a provider
    # (gnome-keyring), its command-line client and a key presser for the Shift test under Xvfb
    libsecret-1-dev gnome-keyring libsecret-tools xdotool
    # the desktop entry's validator (desktop-file-validate) and screenshots of the client
    # under Xvfb (import, identify)
    desktop-file-utils imagemagick
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
