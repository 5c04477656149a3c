#pragma once

// The media library's tickers and RTP sessions are made through this
// program's definitions of ms_ticker_new_with_params and rtp_session_new
// (sipmediaoverride.cpp): a media tick of the program's choosing, one wake-up
// per tick, and a key that ended in RTP wakes the stacks of the process at
// once. What they share with the cores lives here, for the whole process.

class SipCore;

/**
 * Set (to anything but 0) in QUORLIN_NO_MEDIA_OVERRIDE: the stack's media
 * tickers and RTP sessions are left as the stack makes them, as with a media
 * library whose own calls never reach this program's definitions.
 */
bool mediaOverrideOff();
/** The media graph's tick in milliseconds for the calls of this process; 0 keeps the stack's own (10 ms). */
void setMediaTickMs(int ms);
/** Forgets the telephone events not yet handed over: those of a call before this one are no keys of this one. */
void clearRtpKeys();
/** Takes one telephone event that ended in RTP, if there is one: a key handed over without one came as SIP INFO. */
bool takeRtpKey();
/** Adds a core to those woken when a key arrives in RTP, or removes it. */
void addWakeableCore(SipCore *core);
void removeWakeableCore(SipCore *core);
/** Asks every core of the process to iterate; safe from any thread. */
void wakeStacks();
