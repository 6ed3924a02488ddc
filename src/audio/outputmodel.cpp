// outputmodel.cpp: the audio layer's decisions, on reported events and an injected clock.
#include "audio/outputmodel.h"

#include <utility>

namespace audio {

OutputModel::OutputModel(std::function<unsigned()> alsaCards) : alsaCards_(std::move(alsaCards)) {}

Steps OutputModel::start(Millis)
{
    connecting_ = true;
    return {.connect = true};
}

Steps OutputModel::serverAnswered(unsigned sinks)
{
    connecting_ = false;
    serverUp_ = true;
    sinks_ = sinks;
    answered_ = true;
    retryAt_.reset();
    // The card is the server's now: a sound still on ALSA would hold it, or fight for it.
    Steps steps;
    if (playing_ == Route::Alsa) {
        playing_ = Route::None;
        steps.stopSound = true;
    }
    return steps;
}

Steps OutputModel::serverLost(Millis now)
{
    connecting_ = false;
    serverUp_ = false;
    sinks_ = 0;
    countCards();
    answered_ = true;
    retryAt_ = now + kRetryPace;
    Steps steps;
    if (playing_ == Route::Server || (playing_ == Route::Alsa && cards_ == 0)) {
        playing_ = Route::None;
        steps.stopSound = true;
    }
    return steps;
}

Steps OutputModel::tick(Millis now)
{
    if (!retryAt_ || now < *retryAt_)
        return {};
    retryAt_ = now + kRetryPace;
    // Also while ALSA has cards: on a player's machine a server that restarts, or comes after
    // the game, owns the card, and ALSA's "default" then plays nothing or fights it.
    if (!connecting_) {
        connecting_ = true;
        return {.connect = true}; // its failure counts the cards
    }
    // A connection that hangs: the cards may still come and go meanwhile.
    countCards();
    Steps steps;
    if (playing_ == Route::Alsa && cards_ == 0) {
        playing_ = Route::None;
        steps.stopSound = true;
    }
    return steps;
}

Route OutputModel::cue(bool playable)
{
    playing_ = Route::None;
    if (!playable)
        return Route::None;
    if (serverUp_)
        playing_ = sinks_ > 0 ? Route::Server : Route::None;
    else if (answered_ && cards_ > 0)
        playing_ = Route::Alsa;
    return playing_;
}

OutputModel::Count OutputModel::count(Millis now)
{
    if (answered_ || firstCountGiven_)
        return {.devices = devices()};
    if (!firstAsked_)
        firstAsked_ = now;
    const Millis until = *firstAsked_ + kFirstCountWait;
    if (now >= until) {
        firstCountGiven_ = true;
        return {.devices = 0u};
    }
    return {.devices = std::nullopt, .waitUntil = until};
}

void OutputModel::close()
{
    *this = OutputModel(nullptr);
    answered_ = true;
}

unsigned OutputModel::devices() const
{
    return serverUp_ ? sinks_ : cards_;
}

void OutputModel::countCards()
{
    cards_ = alsaCards_ ? alsaCards_() : 0;
}

} // namespace audio
