// Thread items of the process-state change packet (types 3 and 8): the
// attribute form from level 307 on and the fixed form below it. Their
// checks fill the dispatchable-unit table that the other items look up.
#ifndef TOOLS_PKTVIEW_THREAD_ITEMS_H
#define TOOLS_PKTVIEW_THREAD_ITEMS_H

#include <vector>

#include "tools/pktview/change_data.h"
#include "tools/pktview/dplx_rdr_string.h"

class Rdr_ERepGetNextThread : public RdrChangeData {
public:
    static constexpr unsigned kType = 3;
    static constexpr unsigned kLevel = 307;

    struct Rdr_EStdThreadAttribute {
        unsigned char kind = 0;
        unsigned char reserved[3] = {0, 0, 0};
        EncodedString name;
        EncodedString value;

        explicit Rdr_EStdThreadAttribute(DPLX_Command_StringRO& packet);
        void print(std::ostream& out) const;
    };
    struct Rdr_EStdThreadAttributes {
        std::vector<Rdr_EStdThreadAttribute> list;
        // Throws a copy of this list or of the recorded attribute.
        void check(const Rdr_EStdThreadAttributes& live, bool terminated) const;
    };

    explicit Rdr_ERepGetNextThread(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a copy of this item when counts or debug states differ.
    void check(const Rdr_ERepGetNextThread& live) const;

    unsigned short attributeCount = 0;
    unsigned short debugState = 0;
    int unnamed[2] = {0, 0};
    int du = 0;
    Rdr_EStdThreadAttributes attributes;
    Rdr_EStdViews views;
};

class Rdr_ERepGetNextThread306 : public RdrChangeData {
public:
    static constexpr unsigned kType = 3;
    static constexpr unsigned kLevel = 306;

    explicit Rdr_ERepGetNextThread306(DPLX_Command_StringRO& packet);
    void print(std::ostream& out) const override;
    // Throws a copy of this item when a state or the priority differs.
    void check(const Rdr_ERepGetNextThread306& live) const;

    short repThrdState = 0;
    short debugState = 0;
    int priority = 0;
    int systemThreadId = 0;
    int du = 0;
    int viewCount = 0;
    Rdr_EStdViews views;
};

#endif
