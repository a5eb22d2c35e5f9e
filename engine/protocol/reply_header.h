// DPLX_ReplyHeader: the layout of the 24-byte REPLY header.
#ifndef ENGINE_PROTOCOL_REPLY_HEADER_H
#define ENGINE_PROTOCOL_REPLY_HEADER_H

struct DPLX_ReplyHeader {
    static constexpr unsigned kSize = 24;
    static constexpr unsigned kCodeOffset = 0;
    static constexpr unsigned kReturnCodeOffset = 4;
    static constexpr unsigned kChangeFlagsOffset = 8;
    static constexpr unsigned kMessageOffset = 12;
    static constexpr unsigned kModeOffset = 16;  // above level 308; else a 0 word
    static constexpr unsigned kLengthOffset = 20;

    // Mode byte above level 308.
    static constexpr int kModeOrdinary = 0;
    static constexpr int kModeInterim = 1;
    static constexpr int kModeNotification = 2;

    // Buffer capacities: ordinary replies, the interim reply.
    static constexpr unsigned kCapacity = 1024;
    static constexpr unsigned kPendingCapacity = 32;
};

#endif
