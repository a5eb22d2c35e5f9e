// DPLX_Source_View: the source view of one file of a part: its lines, read
// from the file once it is located, with their numbers and code marks.
#ifndef ENGINE_VIEWS_DPLX_SOURCE_VIEW_H
#define ENGINE_VIEWS_DPLX_SOURCE_VIEW_H

#include <string>

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/list.h"

class DPLX_Part;
class LCC_File_Inclusion;

class DPLX_Source_View {
public:
    // View attribute bits as the protocol sends them.
    static constexpr unsigned char kViewVerified = 0x80;
    static constexpr unsigned char kViewVerifyAttempted = 0x40;
    static constexpr unsigned char kViewChangeTextValid = 0x20;
    static constexpr unsigned char kViewLocal = 0x10;
    static constexpr unsigned char kViewVerifyAttemptedFe = 0x08;
    static constexpr unsigned char kViewNoSwitch = 0x04;
    // Return code of a file that was found but cannot be read.
    static constexpr int kFileLoadErr = 9;

    // index is the view's place in the part's source list, from 0.
    DPLX_Source_View(const LCC_File_Inclusion* inclusion, DPLX_Part* part, int index);
    ~DPLX_Source_View();
    DPLX_Source_View(const DPLX_Source_View&) = delete;
    DPLX_Source_View& operator=(const DPLX_Source_View&) = delete;

    // Looks for the file once and reads it when found.
    void locate();
    // 0, or kFileLoadErr.
    int loadLines();
    void unloadLines();
    // Nothing is written past the line count. Number width 0: one blank.
    void lineText(EncodedString& out, unsigned line, unsigned numberWidth);
    void lineNumberText(EncodedString& out, unsigned line, unsigned numberWidth) const;
    int lineTexts(List<EncodedString*>& texts, unsigned numberWidth, unsigned first, unsigned count);
    int getLines(List<EncodedString*>& texts, List<unsigned char>& flags, unsigned first, unsigned count);
    // The found line or 0; column (1-based) in and out.
    unsigned findString(const EncodedString& text, unsigned& column, unsigned start, unsigned count,
                        int caseSensitive);
    unsigned searchLines(const EncodedString& text, unsigned& column, unsigned first, unsigned last,
                         int caseSensitive);
    void setFileInfo(unsigned width, unsigned firstLine, unsigned lineCount, const EncodedString& path,
                     const EncodedString& name, unsigned char attributes);
    // The user named another file for the view.
    void setSourceFile(const EncodedString& path);

    // 1 once the file was looked for.
    int isLoaded() const { return (attributes_ & kViewVerifyAttempted) != 0; }
    const LCC_File_Inclusion* fileInclusion() const { return inclusion_; }
    // The name of the file shown, and the path read.
    const FileName& fileName() const { return fileName_; }
    const FileName& filePath() const { return filePath_; }
    int number() const { return static_cast<int>(fileNumber_); }
    unsigned width() const { return width_; }
    unsigned recordLength() const { return width_; }
    unsigned startLine() const { return firstLine_; }
    unsigned lineCount() const { return lineCount_; }
    unsigned attributes() const { return attributes_; }
    bool isPadded() const { return padded_ != 0; }

private:
    // The text of a line without prefix (tabs expanded); empty when none.
    std::string bodyOf(unsigned line) const;
    unsigned addressSize() const;
    bool needsLoad() const { return lines_.count() == 0 || padded_ != 0; }

    const LCC_File_Inclusion* inclusion_;
    DPLX_Part* part_;
    unsigned char attributes_ = 0;
    List<EncodedString*> lines_;
    FileName fileName_;
    FileName filePath_;
    unsigned fileNumber_;
    unsigned firstLine_ = 1;
    unsigned width_ = 0;
    // The widest line and the width the user interface gave, without the
    // number prefix: each load adds the prefix to them, so a padded view
    // read again keeps its width.
    unsigned textWidth_ = 0;
    unsigned givenWidth_ = 0;
    unsigned lineCount_ = 0;
    int padded_ = 0;
};

#endif
