/*
 * Reads the version block and the manifest out of the built product and compares them with fixed
 * values. The product is opened as data, so none of its code runs. A version change has to be made
 * in both the string and the numeric expectations.
 */
#include <gtest/gtest.h>

#include "support.h"

namespace corvane::testing {
namespace {

std::wstring version_string(const std::vector<uint8_t>& block, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    // The eight hex digits select one string table by language and code page; a string filed under
    // another table comes back as <missing>.
    const std::wstring query = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0)
        return L"<missing>";
    // The value points into the block, so it is copied, up to its terminating null.
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(Resources, VersionBlock)
{
    const std::wstring exe = product_exe();
    DWORD ignored = 0;
    std::vector<uint8_t> block(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

    EXPECT_EQ(version_string(block, L"FileDescription"), L"Corvane Installer");
    EXPECT_EQ(version_string(block, L"ProductName"), L"Corvane");
    EXPECT_EQ(version_string(block, L"InternalName"), L"CorvaneSetup");
    EXPECT_EQ(version_string(block, L"OriginalFilename"), L"CorvaneOnlineSetup.exe");
    EXPECT_EQ(version_string(block, L"FileVersion"), L"1.1.109");
    EXPECT_EQ(version_string(block, L"ProductVersion"), L"1.1.109");

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half packs two 16-bit parts: 1.1 gives 0x00010001, and 109 with a last part of 0 gives
    // 0x006D0000.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 1u);
    EXPECT_EQ(fixed->dwFileVersionLS, 109u << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, (1u << 16) | 1u);
    EXPECT_EQ(fixed->dwProductVersionLS, 109u << 16);
}

TEST(Resources, ManifestAsksForNoElevationAndPerMonitorDpi)
{
    HMODULE module = LoadLibraryExW(product_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // The resource has no terminating null to rely on, so its size is passed, and the copy is made
    // before FreeLibrary unmaps the bytes.
    const std::string manifest(bytes, SizeofResource(module, found));
    FreeLibrary(module);

    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(manifest.find(R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"), std::string::npos);
}

}  // namespace
}  // namespace corvane::testing
