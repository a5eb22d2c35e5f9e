// CUL_Product: the product descriptor, which builds the module, help and
// information file names that depend on the session's language and the
// message language. productDescriptor is the process's one descriptor.
#ifndef FOUNDATION_PRODUCT_H
#define FOUNDATION_PRODUCT_H

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"

class CUL_Product {
public:
    virtual int language() const = 0;
    // The expression evaluator's module for a language and an evaluator
    // interface version; an empty name for an unknown language.
    virtual void languageModuleName(FileName& result, int language, int version) const = 0;
    // base + "dh" + language letter + message-language letter + "1.hlp".
    virtual void helpFileName(FileName& result, const EncodedString& base) const = 0;
    // The same name with ".inf".
    virtual void infFileName(FileName& result, const EncodedString& base) const = 0;
    // One letter for a known message language, else empty.
    virtual const EncodedString& messageLanguageLetter() const = 0;
    // prefix + "d" + component + "1" + suffix.
    virtual void moduleFileName(FileName& result, const EncodedString& component,
                                const EncodedString& suffix) const = 0;
    virtual void setLanguage(int language) = 0;
    // Sets the message-language letter and the engine catalog's locale; the
    // catalog itself is reopened by the caller when the letter changed.
    virtual void setLocale(const EncodedString& locale) = 0;
    virtual ~CUL_Product();
};

class DebuggerProduct : public CUL_Product {
public:
    // Opens the engine catalog for "en_US".
    DebuggerProduct();
    ~DebuggerProduct() override;

    int language() const override { return language_; }
    void languageModuleName(FileName& result, int language, int version) const override;
    void helpFileName(FileName& result, const EncodedString& base) const override;
    void infFileName(FileName& result, const EncodedString& base) const override;
    const EncodedString& messageLanguageLetter() const override { return letter_; }
    void moduleFileName(FileName& result, const EncodedString& component,
                        const EncodedString& suffix) const override;
    void setLanguage(int language) override { language_ = language; }
    void setLocale(const EncodedString& locale) override;

private:
    void languageFileName(FileName& result, const EncodedString& base, const char* extension) const;

    int language_;
    EncodedString letter_;
};

// The process's descriptor, valid from before main.
extern CUL_Product* productDescriptor;

#endif
