// onecard.cpp: preloaded into the game by the tests, ALSA's card enumeration reports one card
// (number 0) on a machine that has none, as a player's machine has.
//
// Only the count is simulated: the tests point ALSA's "default" device at its file plugin
// (vorlane.alsacard), so nothing ever opens card 0 itself.
extern "C" int snd_card_next(int* card)
{
    if (!card)
        return -22; // -EINVAL, as ALSA's own
    *card = *card < 0 ? 0 : -1;
    return 0;
}
