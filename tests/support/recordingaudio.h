// recordingaudio.h: an audio output for tests that records each call instead of playing.
#pragma once

#include "platform/sound.h"

#include <memory>
#include <string>
#include <vector>

class RecordingAudio final : public platform::AudioOutput {
public:
    // Makes a recorder the output behind waveOutGetNumDevs/sndPlaySoundA; it lives
    // until the next platform::setAudioOutput().
    static RecordingAudio& install()
    {
        auto recorder = std::make_unique<RecordingAudio>();
        RecordingAudio& installed = *recorder;
        platform::setAudioOutput(std::move(recorder));
        return installed;
    }

    void setDeviceCount(unsigned count) { devices_ = count; }
    void setPlayResult(bool result) { playResult_ = result; }

    int deviceCountCalls() const { return deviceCountCalls_; }
    const std::vector<std::string>& played() const { return played_; }
    void clear() { deviceCountCalls_ = 0; played_.clear(); }

    unsigned deviceCount() override { ++deviceCountCalls_; return devices_; }
    bool play(const std::string& path) override { played_.push_back(path); return playResult_; }

private:
    unsigned devices_ = 1;
    bool playResult_ = true;
    int deviceCountCalls_ = 0;
    std::vector<std::string> played_;
};
