// Properties: the named texts of a file of "key = value" lines, kept in a
// chained hash table keyed by the name; vxrui reads its configuration file
// with it.
#ifndef LAUNCHERS_PROPERTIES_H
#define LAUNCHERS_PROPERTIES_H

#include <string>

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/search_list_hash_table.h"

class Properties {
public:
    // A key (the string itself) with its value.
    class HashElement : public EncodedString {
    public:
        HashElement() = default;
        HashElement(const EncodedString& key, const EncodedString& value) : EncodedString(key), value(value) {}
        EncodedString value;
    };
    using Table = SearchList_HashTable<HashElement, EncodedString>;

    static constexpr unsigned kBuckets = 257;
    static constexpr unsigned kElementsPerBlock = 500;

    // With a file, reads it.
    explicit Properties(const FileName* file = nullptr);
    ~Properties();
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // Reads the lines of the file over the entries there are; 1 when it
    // cannot be opened (nothing changes), else 0.
    int set(const FileName& file);
    // An empty key does nothing; an existing key takes the new value.
    void setProperty(const EncodedString& key, const EncodedString& value);
    // The value, or the empty text.
    EncodedString getProperty(const EncodedString& key) const;
    bool hasProperty(const EncodedString& key) const;
    // The value as a signed decimal number; throws StdException "Invalid
    // property format." when absent, empty or no number.
    int getInteger(const EncodedString& key) const;
    unsigned numItems() const { return table_.size(); }
    bool isEmpty() const { return numItems() == 0; }

    // The table with its cursors.
    Table& table() { return table_; }

private:
    // One line of the file: cut at "#", split at the first run of "=",
    // trimmed.
    void setLine(const std::string& line);

    Table table_;
};

#endif
