// A media session's streams as statistics: the records the models ask for and the statistics
// blocks of the session's debug text. Every stream is reached through the media factory's
// getters, which return holding the media lock; each is released at once.
#pragma once

#include "client_core/media/media_factory.h"

class TextWriter;

namespace ClientCore {
namespace ZvControl {

struct MediaSessionStatistics;

// Fills every non-null record of `statistics` from the audio session, the main video session and
// the extended one; a record whose session does not exist is cleared.
void readMediaSessionStatistics(Media::MediaFactoryInterface* factory,
                                Media::AudioSessionInterface* audio,
                                Media::VideoSessionInterface* video,
                                Media::VideoSessionInterface* extendedVideo,
                                const MediaSessionStatistics& statistics);

// "\tTx statistics:\n" and the transmitter's block, then the same for the receiver.
void writeAudioStatistics(TextWriter* writer, Media::MediaFactoryInterface* factory,
                          Media::AudioSessionInterface* audio);
// "\tTx video statistics:\n" with the common and the video block of the transmitter, then the
// receiver's.
void writeVideoStatistics(TextWriter* writer, Media::MediaFactoryInterface* factory,
                          Media::VideoSessionInterface* video);

} // namespace ZvControl
} // namespace ClientCore
