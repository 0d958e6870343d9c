/*
 * Grows and shrinks the owning pointer lists of packages and files and searches them by name; the
 * destructors shrink their lists to zero, so deleting a package also deletes its files, and each
 * file its functions and constants.
 */
#include "net/Extension_Class.h"

#include "core/Random.h"

#include <cstring>

namespace {

template <class T>
void Resize(std::vector<T*>& items, int count)
{
    if (count < 0) count = 0;
    // Shrinking deletes from the back, so the elements that stay keep their index and address:
    // going from 5 to 3 deletes slots 4 and 3.
    while (int(items.size()) > count) {
        delete items.back();
        items.pop_back();
    }
    while (int(items.size()) < count) items.push_back(new T);
}

} // namespace

CExtensionFunction::CExtensionFunction()
{
    for (int& t : m_argTypes) t = kExtensionTypeReal;
}

CExtensionFile::~CExtensionFile()
{
    SetFunctionCount(0);
    SetConstantCount(0);
}

void CExtensionFile::SetFunctionCount(int count)
{
    Resize(m_functions, count);
}

void CExtensionFile::SetConstantCount(int count)
{
    Resize(m_constants, count);
}

CExtensionFunction* CExtensionFile::FindFunction(const char* name) const
{
    if (!name) return nullptr;
    for (CExtensionFunction* f : m_functions)
        if (f && f->GetName() == name) return f;
    return nullptr;
}

CExtensionPackage::CExtensionPackage() : m_name("temp" + std::to_string(Random_Int(999))) {}

CExtensionPackage::~CExtensionPackage()
{
    SetFileCount(0);
}

void CExtensionPackage::SetFileCount(int count)
{
    Resize(m_files, count);
}

CExtensionFunction* CExtensionPackage::FindFunction(const char* name) const
{
    for (CExtensionFile* file : m_files)
        if (CExtensionFunction* f = file ? file->FindFunction(name) : nullptr) return f;
    return nullptr;
}
