// outputmodel.cpp: the audio layer's decisions, on reported events and an injected clock.
#include "audio/outputmodel.h"

#include <algorithm>

namespace audio {

Steps OutputModel::start(Millis, bool socketWatched)
{
    socketWatched_ = socketWatched;
    return connect();
}

Steps OutputModel::connect()
{
    connecting_ = true;
    recheck_ = false;
    retryAt_.reset();
    return {.connect = true};
}

Steps OutputModel::serverAnswered(unsigned sinks)
{
    connecting_ = false;
    serverUp_ = true;
    sinks_ = sinks;
    answered_ = true;
    retryAt_.reset();
    retryDelay_ = kRetryFirst;
    triesLeft_ = 0;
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
    const bool again = recheck_;
    // A server that was up and went may be restarting: its new socket can come before this
    // news, so it is tried again as after a change of the socket.
    if (serverUp_) {
        triesLeft_ = kTriesAfterChange;
        retryDelay_ = kRetryFirst;
    }
    connecting_ = false;
    serverUp_ = false;
    sinks_ = 0;
    Steps steps;
    if (playing_ == Route::Server || (cardsKnown_ && playing_ == Route::Alsa && cards_ == 0)) {
        playing_ = Route::None;
        steps.stopSound = true;
    }
    answered_ = answered_ || cardsKnown_;
    steps.countCards = !cardsKnown_; // answered once counted
    if (again) {
        steps.connect = connect().connect;
    } else if (!socketWatched_ || triesLeft_ > 0) {
        // Also while ALSA has cards: on a player's machine a server that restarts, or comes
        // after the game, owns the card, and ALSA's "default" then plays nothing or fights it.
        retryAt_ = now + retryDelay_;
        retryDelay_ = std::min(2 * retryDelay_, kRetryLongest);
        if (triesLeft_ > 0)
            --triesLeft_;
    }
    return steps;
}

Steps OutputModel::socketChanged(Millis)
{
    if (serverUp_)
        return {};
    triesLeft_ = kTriesAfterChange;
    retryDelay_ = kRetryFirst;
    if (connecting_) {
        recheck_ = true;
        return {};
    }
    return connect();
}

Steps OutputModel::devicesChanged()
{
    cardsKnown_ = false;
    // With a server, ALSA's cards are its own business; counted when it goes.
    return serverUp_ ? Steps {} : Steps {.countCards = true};
}

Steps OutputModel::cardsCounted(unsigned cards)
{
    cards_ = cards;
    cardsKnown_ = true;
    if (!connecting_ && !serverUp_)
        answered_ = true;
    if (playing_ != Route::Alsa || cards_ > 0)
        return {};
    playing_ = Route::None;
    return {.stopSound = true};
}

Steps OutputModel::tick(Millis now)
{
    if (!retryAt_ || now < *retryAt_)
        return {};
    return connect();
}

Route OutputModel::cue(bool playable, Millis now)
{
    if (!serverUp_ && !connecting_) {
        retryAt_ = now;
        retryDelay_ = kRetryFirst;
    }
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
    *this = OutputModel();
    answered_ = true;
}

unsigned OutputModel::devices() const
{
    return serverUp_ ? sinks_ : cards_;
}

} // namespace audio
