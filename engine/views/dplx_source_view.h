// DPLX_Source_View: the source view of one file of a part: its lines, read
// from the file once it is located.
#ifndef ENGINE_VIEWS_DPLX_SOURCE_VIEW_H
#define ENGINE_VIEWS_DPLX_SOURCE_VIEW_H

#include "foundation/file_name.h"

class DPLX_Part;
class LCC_File_Inclusion;

class DPLX_Source_View {
public:
    // number counts the views of the part made before this one.
    DPLX_Source_View(const LCC_File_Inclusion* inclusion, DPLX_Part* part, int number);
    ~DPLX_Source_View();
    DPLX_Source_View(const DPLX_Source_View&) = delete;
    DPLX_Source_View& operator=(const DPLX_Source_View&) = delete;

    // 1 once the file was looked for.
    int isLoaded() const;
    void locate();
    const LCC_File_Inclusion* fileInclusion() const;
    // The name of the file shown.
    const FileName& fileName() const;
    int number() const;
    // The longest line, the first line number and the number of lines.
    unsigned recordLength() const;
    unsigned startLine() const;
    unsigned lineCount() const;
    // View attribute bits as the part packet sends them.
    unsigned attributes() const;
    // The user named another file for the view.
    void setSourceFile(const EncodedString& fileName);

private:
    const LCC_File_Inclusion* inclusion_;
    DPLX_Part* part_;
    int number_;
    int loaded_;
    FileName fileName_;
};

#endif
