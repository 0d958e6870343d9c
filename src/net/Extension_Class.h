// The objects an extension package is read into: a package holds files, a
// file holds the functions the game calls like builtins (and constants, which
// the package format never carries). Texts are owned copies; containers own
// their elements.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kExtensionMaxArguments = 16;
// Argument and result types of an extension function.
constexpr int kExtensionTypeString = 1;
constexpr int kExtensionTypeReal = 2;
// File kinds.
constexpr int kExtensionFileLibrary = 1;     // a shared library whose exports are bound
constexpr int kExtensionFileRegistered = 4;  // functions known by name that do nothing
// The call kind that marks the stdcall convention.
constexpr int kExtensionCallStdcall = 12;

class CExtensionPackage;

class CExtensionConstant {
public:
    virtual ~CExtensionConstant() = default;
    const std::string& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetValue() const { return m_value; }
    void SetValue(const char* value) { m_value = value ? value : ""; }

private:
    std::string m_name, m_value;
};

class CExtensionFunction {
public:
    CExtensionFunction();
    virtual ~CExtensionFunction() = default;

    const std::string& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetExternalName() const { return m_externalName; }
    void SetExternalName(const char* name) { m_externalName = name ? name : ""; }
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    int GetId() const { return m_id; }
    void SetId(int id) { m_id = id; }
    int GetArgCount() const { return m_argCount; }
    void SetArgCount(int count) { m_argCount = count; }
    // Types of the first 16 arguments; others are dropped.
    int GetArgType(int i) const { return i >= 0 && i < kExtensionMaxArguments ? m_argTypes[i] : kExtensionTypeReal; }
    void SetArgType(int i, int type)
    {
        if (i >= 0 && i < kExtensionMaxArguments) m_argTypes[i] = type;
    }
    int GetReturnType() const { return m_returnType; }
    void SetReturnType(int type) { m_returnType = type; }
    // The script run in the function's place; empty: none.
    const std::string& GetScriptName() const { return m_scriptName; }
    void SetScriptName(const char* name) { m_scriptName = name ? name : ""; }
    CExtensionPackage* GetPackage() const { return m_package; }
    void SetPackage(CExtensionPackage* package) { m_package = package; }

private:
    std::string m_name, m_externalName, m_scriptName;
    int m_kind = 0;
    int m_id = 0;
    int m_argCount = -1;
    int m_argTypes[kExtensionMaxArguments];
    int m_returnType = kExtensionTypeReal;
    CExtensionPackage* m_package = nullptr;
};

class CExtensionFile {
public:
    CExtensionFile() = default;
    virtual ~CExtensionFile();
    CExtensionFile(const CExtensionFile&) = delete;
    CExtensionFile& operator=(const CExtensionFile&) = delete;

    const std::string& GetFileName() const { return m_fileName; }
    void SetFileName(const char* name) { m_fileName = name ? name : ""; }
    int GetKind() const { return m_kind; }
    void SetKind(int kind) { m_kind = kind; }
    const std::string& GetInitFunction() const { return m_init; }
    void SetInitFunction(const char* name) { m_init = name ? name : ""; }
    const std::string& GetFinalFunction() const { return m_final; }
    void SetFinalFunction(const char* name) { m_final = name ? name : ""; }

    int GetFunctionCount() const { return int(m_functions.size()); }
    // Deletes the functions past count and makes default ones for new slots.
    void SetFunctionCount(int count);
    CExtensionFunction* GetFunction(int i) const
    {
        return i >= 0 && i < GetFunctionCount() ? m_functions[size_t(i)] : nullptr;
    }
    int GetConstantCount() const { return int(m_constants.size()); }
    void SetConstantCount(int count);
    CExtensionConstant* GetConstant(int i) const
    {
        return i >= 0 && i < GetConstantCount() ? m_constants[size_t(i)] : nullptr;
    }
    // The first function of exactly that name, or null.
    CExtensionFunction* FindFunction(const char* name) const;

private:
    std::string m_fileName, m_init, m_final;
    int m_kind = 0;
    std::vector<CExtensionFunction*> m_functions;
    std::vector<CExtensionConstant*> m_constants;
};

class CExtensionPackage {
public:
    // Named "temp<n>" until loaded.
    CExtensionPackage();
    virtual ~CExtensionPackage();
    CExtensionPackage(const CExtensionPackage&) = delete;
    CExtensionPackage& operator=(const CExtensionPackage&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(const char* name) { m_name = name ? name : ""; }
    // The package's other two texts: kept, unused.
    const std::string& GetSecond() const { return m_second; }
    void SetSecond(const char* text) { m_second = text ? text : ""; }
    const std::string& GetThird() const { return m_third; }
    void SetThird(const char* text) { m_third = text ? text : ""; }

    int GetFileCount() const { return int(m_files.size()); }
    void SetFileCount(int count);
    CExtensionFile* GetFile(int i) const { return i >= 0 && i < GetFileCount() ? m_files[size_t(i)] : nullptr; }
    // The first function of that name over the files in order, or null.
    CExtensionFunction* FindFunction(const char* name) const;

private:
    std::string m_name, m_second, m_third;
    std::vector<CExtensionFile*> m_files;
};
