/*
 * Checks how an OsVersionInfo is mapped to a row of the kOsNames table and to a "Version M.m,
 * Build N" text, how the full "Host OS:" description is built, and how a kernel release string is
 * parsed into version numbers. The table cases feed hand-made values through the os helper. The
 * last two tests query the running system: a POSIX host supplies its own system name, while on
 * Windows the name comes from the table.
 */
#include "app/shell/host_os.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace tvk {
namespace {

// One input, with the table row and version text expected for it.
struct HostCase {
  OsVersionInfo info;
  int index;
  std::string version_text;
};

// The platform comes first in the parameters, but the returned aggregate follows OsVersionInfo's
// member order: major, minor, build, platform, service pack, system name.
OsVersionInfo os(std::uint32_t platform, std::uint32_t major, std::uint32_t minor,
                 std::uint32_t build, std::string service_pack = "",
                 std::string system_name = "") {
  return {major, minor, build, platform, std::move(service_pack), std::move(system_name)};
}

TEST(HostOs, NameTableAndVersionText) {
  // For platform 1 the expected text shows only the low 16 bits of the build, so 0x040003B6 prints
  // as Build 950. Platform 2 prints the whole number, and platforms 0 and 3 print no build number.
  // A system name gives index 0 even for numbers that would otherwise select a row.
  const std::vector<HostCase> cases = {
      {os(1, 4, 0, 0x040003B6, " A"), 1, "Version 4.0, Build 950"},
      {os(1, 4, 0, 0x040003B6, " C"), 1, "Version 4.0, Build 950"},
      {os(1, 4, 0, 0x040003B6, "B"), 1, "Version 4.0, Build 950"},  // "B" is the first character
      {os(1, 4, 0, 0x04000457, " B"), 2, "Version 4.0, Build 1111"},
      {os(1, 4, 0, 0x04000457, " B "), 2, "Version 4.0, Build 1111"},
      {os(1, 4, 10, 0x040A07CE, " "), 3, "Version 4.10, Build 1998"},
      {os(1, 4, 10, 0x040A07CE, " B"), 3, "Version 4.10, Build 1998"},
      {os(1, 4, 10, 0x040A08AE, " A "), 4, "Version 4.10, Build 2222"},
      {os(1, 4, 90, 0x045A0BB8), 5, "Version 4.90, Build 3000"},
      {os(1, 4, 90, 0x00000BB8), 0, "Version 4.90, Build 3000"},  // build must match exactly
      {os(1, 4, 50, 0x04320001), 0, "Version 4.50, Build 1"},
      {os(2, 3, 51, 1057), 6, "Version 3.51, Build 1057"},
      {os(2, 4, 0, 1381, "Service Pack 6"), 7, "Version 4.0, Build 1381"},
      {os(2, 5, 0, 2195), 8, "Version 5.0, Build 2195"},
      {os(2, 5, 1, 2600, "Service Pack 2"), 9, "Version 5.1, Build 2600"},
      {os(2, 5, 2, 3790), 10, "Version 5.2, Build 3790"},
      {os(2, 5, 3, 1), 0, "Version 5.3, Build 1"},
      {os(2, 6, 0, 6000), 0, "Version 6.0, Build 6000"},
      {os(2, 10, 0, 0xFFFFFFFF), 0, "Version 10.0, Build 4294967295"},  // whole build number
      {os(0, 3, 1, 12345), 0, "Version 3.1, Build "},                   // no build number
      {os(3, 5, 1, 2600), 0, "Version 5.1, Build "},
      {os(2, 5, 1, 2600, "", "Linux"), 0, "Version 5.1, Build 2600"},  // not Windows
  };
  // Collects each index host_os_text returns across the cases.
  std::set<int> covered;
  for (const HostCase& c : cases) {
    const HostOsText text = host_os_text(c.info);
    EXPECT_EQ(text.name_index, c.index) << c.version_text << " sp '" << c.info.service_pack << "'";
    EXPECT_EQ(text.version_text, c.version_text);
    covered.insert(text.name_index);
  }
  // Comparing sizes proves full coverage only because the expected indices run from 0 to 10, one
  // set member per table row.
  EXPECT_EQ(covered.size(), kOsNames.size()) << "every row of the name table is exercised";
}

TEST(HostOs, Description) {
  const std::vector<std::pair<OsVersionInfo, std::string>> cases = {
      {os(2, 5, 1, 2600), "Host OS: Windows XP Version 5.1, Build 2600"},
      {os(2, 6, 0, 6000), "Host OS: unkown Version 6.0, Build 6000"},
      {os(1, 4, 10, 0x040A08AE, " A "), "Host OS: Win98 SE Version 4.10, Build 2222"},
      {os(1, 4, 0, 0x04000457, " B"), "Host OS: Windows 95OSR2 Version 4.0, Build 1111"},
      {os(2, 6, 1, 0, "", "Linux"), "Host OS: Linux Version 6.1, Build 0"},
  };
  // A non-empty system name takes the place of the table name; otherwise the row's name comes
  // first, followed by the version text.
  for (const auto& [info, text] : cases) EXPECT_EQ(host_description(info), text);
}

TEST(HostOs, KernelRelease) {
  struct Case {
    const char* release;
    std::uint32_t major, minor, build;
  };
  // Up to three dot-separated leading numbers are read. A field stops at its first non-digit, and
  // a field that starts with no digit ends the parse with zeros after it. Anything past the third
  // field is ignored, and an over-large field saturates at 4294967295.
  const Case cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"5.15.133.1-microsoft-standard-WSL2", 5, 15, 133},
      {"4.19", 4, 19, 0},
      {"3", 3, 0, 0},
      {"10.0.19045", 10, 0, 19045},
      {"99999999999.2.3", 4294967295u, 2, 3},
      {"6.x.1", 6, 0, 0},
      {"", 0, 0, 0},
      {"abc", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const OsVersionInfo info = parse_kernel_release(c.release);
    EXPECT_EQ(info.major, c.major) << c.release;
    EXPECT_EQ(info.minor, c.minor) << c.release;
    EXPECT_EQ(info.build, c.build) << c.release;
  }
}

TEST(HostOs, ThisHostNamesItself) {
  const OsVersionInfo info = query_host_os();
#if defined(__unix__) || defined(__APPLE__)
  // On POSIX the query fills in system_name and reports the NT platform id, so the table gives
  // index 0 and the description starts with that name.
  EXPECT_FALSE(info.system_name.empty());
  EXPECT_EQ(info.platform_id, kPlatformNt);
  EXPECT_EQ(host_os_text(info).name_index, 0);
  EXPECT_EQ(host_description(info).rfind("Host OS: " + info.system_name + " Version ", 0), 0u)
      << host_description(info);
#else
  GTEST_SKIP() << "Windows does not name itself: see WindowsIsNamedByTheTable";
#endif
}

// The real version query on Windows: the numbers the system reports, named
// by the table (every system after Windows 2003 is "unkown").
TEST(HostOs, WindowsIsNamedByTheTable) {
#ifndef _WIN32
  GTEST_SKIP() << "a POSIX host names itself: see ThisHostNamesItself";
#else
  const OsVersionInfo info = query_host_os();
  EXPECT_TRUE(info.system_name.empty());
  EXPECT_EQ(info.platform_id, kPlatformNt);
  EXPECT_GE(info.major, 5u) << "no 64-bit Windows is older than XP x64 (5.2)";
  EXPECT_GT(info.build, 0u);
  const HostOsText text = host_os_text(info);
  // at() rejects an index outside the table instead of reading past it.
  const std::string name(kOsNames.at(static_cast<std::size_t>(text.name_index)));
  const std::string version = "Version " + std::to_string(info.major) + "." +
                              std::to_string(info.minor) + ", Build " + std::to_string(info.build);
  EXPECT_EQ(host_description(info), "Host OS: " + name + " " + version);
  // Systems with a major version above 5 have no row of their own.
  if (info.major > 5) {
    EXPECT_EQ(name, "unkown");
  }
  // Printed with googletest-style padding so the real description shows up in the test log.
  std::cout << "[          ] " << host_description(info) << "\n";
#endif
}

}  // namespace
}  // namespace tvk
