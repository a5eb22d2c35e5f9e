// Change items of the packet-log reader: the item base RdrChangeData with
// its ordering and comparison, the change-info decoders that read a
// CHANGED_INFO packet into items, and the identifier cross-reference tables
// through which the replay accepts an engine that numbers objects anew.
#ifndef TOOLS_PKTVIEW_CHANGE_DATA_H
#define TOOLS_PKTVIEW_CHANGE_DATA_H

#include <memory>
#include <ostream>
#include <vector>

#include "foundation/encoded_string.h"
#include "tools/pktview/dplx_rdr_string.h"

class RdrChangeData {
public:
    RdrChangeData(unsigned type, unsigned level) : type_(type), level_(level) {}
    virtual ~RdrChangeData();

    virtual void print(std::ostream& out) const = 0;
    virtual bool ignorable() const;

    // Negative, zero or positive: this item sorts before, with or after
    // other. Throws this item for another type or level, or an unknown type.
    int compare(const RdrChangeData& other) const;
    // This is the recorded item, other the live one; throws on a difference.
    void check(const RdrChangeData& other) const;

    unsigned type() const { return type_; }
    unsigned level() const { return level_; }

private:
    // Writes the mismatch message under `where` and throws this item.
    void sameKind(const RdrChangeData& other, const char* where) const;

    unsigned type_;
    unsigned level_;
};

// A CHANGED_INFO packet decoded into items; the decoder owns them.
class Rdr_EChangeInfo : public Dplx_Rdr_String {
public:
    using ItemReader = RdrChangeData* (*)(DPLX_Command_StringRO&);

    Rdr_EChangeInfo(Dplx_Rdr_Packet& packet, ItemReader read);
    ~Rdr_EChangeInfo() override;

    void printChangeInfo(std::ostream& out) override;

    std::vector<RdrChangeData*> items() const;
    int packetType() const { return packetType_; }
    int totalBytes() const { return totalBytes_; }
    int totalChanged() const { return totalChanged_; }
    int countHere() const { return countHere_; }

private:
    int reserved_ = 0;
    int packetType_ = 0;
    int totalBytes_ = 0;
    int totalChanged_ = 0;
    int countHere_ = 0;
    std::vector<unsigned> offsets_;
    std::vector<std::unique_ptr<RdrChangeData>> items_;
};

class Rdr_EChangeInfoLog : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoLog(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoFCT : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoFCT(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoBreakpoint : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoBreakpoint(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoPart : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoPart(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoModule : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoModule(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoStorage : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoStorage(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoStack : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoStack(Dplx_Rdr_Packet& packet);
};

class Rdr_EChangeInfoRegister : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoRegister(Dplx_Rdr_Packet& packet);
};

// Type 4: the expression layout of the protocol level.
class Rdr_EChangeInfoExpression : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoExpression(Dplx_Rdr_Packet& packet);
};

// Types 3 and 8: the thread layout of the protocol level.
class Rdr_EChangeInfoThread : public Rdr_EChangeInfo {
public:
    explicit Rdr_EChangeInfoThread(Dplx_Rdr_Packet& packet);
};

// The decoder of a CHANGED_INFO packet's type, or null for a type that has
// none (the factory then gives the plain printer).
Rdr_EChangeInfo* createChangeInfoDecoder(Dplx_Rdr_Packet& packet);

// Pairs of a recorded value and the live value that stands for it; no two
// entries share a first or a second value.
template <typename T>
class IDxref {
public:
    struct TableEntry {
        T first;
        T second;
    };
    using Value = typename std::conditional<std::is_same<T, int>::value, int, const T&>::type;

    IDxref() { entries_.reserve(10); }
    virtual ~IDxref() = default;

    virtual void add(Value first, Value second) {
        const size_t i = indexOfFirst(first);
        const size_t j = indexOfSecond(second);
        const size_t n = entries_.size();
        if (i == j) {
            if (i == n) entries_.push_back(TableEntry{first, second});
            return;
        }
        throw TableEntry(i < n ? entries_[i] : entries_[j]);
    }
    void remove(Value first) {
        const size_t i = indexOfFirst(first);
        if (i < entries_.size()) entries_.erase(entries_.begin() + static_cast<long>(i));
    }
    T secondOf(Value first) const {
        const size_t i = indexOfFirst(first);
        if (i == entries_.size()) throw T(first);
        return entries_[i].second;
    }
    T firstOf(Value second) const {
        const size_t j = indexOfSecond(second);
        if (j == entries_.size()) throw T(second);
        return entries_[j].first;
    }
    void translate(T& value) const {
        const size_t i = indexOfFirst(value);
        if (i < entries_.size()) value = entries_[i].second;
    }
    void translateBack(T& value) const {
        const size_t j = indexOfSecond(value);
        if (j < entries_.size()) value = entries_[j].first;
    }
    size_t indexOfFirst(Value v) const {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == v) return i;
        return entries_.size();
    }
    size_t indexOfSecond(Value v) const {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].second == v) return i;
        return entries_.size();
    }
    size_t count() const { return entries_.size(); }

protected:
    std::vector<TableEntry> entries_;
};

// Program paths: a new pair must agree in base name (tolerating library
// version suffixes) and archive member.
class FileNameXref : public IDxref<EncodedString> {
public:
    void add(const EncodedString& first, const EncodedString& second) override;
};

IDxref<int>& breakpointIdXref();
IDxref<int>& duIdXref();
IDxref<int>& entryIdXref();
IDxref<int>& monitorIdXref();
IDxref<int>& nodeIdXref();
IDxref<int>& moduleIdXref();
IDxref<int>& partIdXref();
IDxref<int>& registerGroupXref();
IDxref<int>& registerIdXref();
IDxref<EncodedString>& registerNameXref();
IDxref<EncodedString>& threadNameXref();
IDxref<EncodedString>& threadGroupXref();
IDxref<EncodedString>& expressionTextXref();
FileNameXref& programNameXref();
IDxref<EncodedString>& processIdXref();

#endif
