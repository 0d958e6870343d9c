// The package writer's EXTN against the independent Python reader: packages,
// files and functions with their texts, kinds, ids and argument types, and
// absent records at every level, read back field by field.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "PackageReaderLines.h"
#include "PackageWriter.h"

namespace {

// Builds a package holding one absent and one full extension package, runs the reader over the
// saved file and compares its "extn " lines as one text. Both sides must agree on every field and
// on the numbering around absent records.
TEST(ExtensionChunkReader, ThePythonReaderWalksWhatTheWriterWrites)
{
    pkgw::PackageWriter w;
    pkgw::ExtensionFunctionRecord add;
    add.name = "ext_add";
    add.externalName = "add_export";
    add.id = 7;
    add.callKind = 12;
    add.returnType = 2;
    add.argTypes = {2, 1, 2};
    pkgw::ExtensionFunctionRecord gone;
    // An absent record still takes its place in the list, so it is listed as function 1 after
    // ext_add.
    gone.present = false;
    pkgw::ExtensionFileRecord file;
    file.name = "lib.dll";
    file.initName = "ext_init";
    file.finalName = "ext_final";
    file.kind = 1;
    file.functions = {add, gone};
    pkgw::ExtensionFileRecord noFile;
    noFile.present = false;
    pkgw::ExtensionPackageRecord package;
    package.name = "Pack";
    package.second = "two";
    package.third = "three";
    package.files = {noFile, file};
    pkgw::ExtensionPackageRecord noPackage;
    noPackage.present = false;
    pkgw::WriteEXTN(w, {noPackage, package});
    w.AddStrings();
    // The process id keeps test processes running at the same time off each other's file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("extn_chunk_" + std::to_string(getpid()) + ".win")).string();
    pkgw::WriteFileBytes(path, w.Build());

    // Starts at -1 so that a reader run that sets no exit code fails the check for 0.
    int code = -1;
    const std::string text = TestSupport_PackageReaderLines(path, "extn ", &code);
    EXPECT_EQ(code, 0);
    std::filesystem::remove(path);
    // The absent package prints nothing but still counts, so Pack is number 1; absent files and
    // functions print "none".
    EXPECT_EQ(text,
              "extn 1 name Pack\nextn 1 second two\nextn 1 third three\n"
              "extn 1 file 0 none\n"
              "extn 1 file 1 name lib.dll\nextn 1 file 1 final ext_final\nextn 1 file 1 init ext_init\n"
              "extn 1 file 1 kind 1\n"
              "extn 1 file 1 function 0 name ext_add\nextn 1 file 1 function 0 id 7\n"
              "extn 1 file 1 function 0 call_kind 12\nextn 1 file 1 function 0 return_type 2\n"
              "extn 1 file 1 function 0 external_name add_export\n"
              "extn 1 file 1 function 0 arg_types 2 1 2\n"
              "extn 1 file 1 function 1 none\n");
}

} // namespace
