#include "tools/media_peer/media_peer_command.h"

int main(int argc, char** argv)
{
    return MediaPeer::commandMain(argc, argv);
}
