// Resources by module handle: texts, their inserts, dialogs, pictures and
// the dialog units of a template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/windows.h"
#include "platform/win32/stringtable.h"

// Registers compiled tables and reads them back through the Windows resource calls and the Ui
// helpers: strings, inserts, dialogs, pictures and sizes in pixels. Table ties a registration to a
// scope, so the handle stops loading when the test ends. Most cases pair a call that succeeds with
// one that fails and look at GetLastError straight after it, before another call can change it.
extern const UiResourceTable kThreeLines;
extern const UiResourceTable kControls;

namespace {

// A table under a handle of its own for one test.
class Table {
 public:
  // The handle is null if the table is refused.
  explicit Table(const UiResourceTable& table) : module_(UiRegisterResourceTable(&table)) {}
  ~Table() { UiRemoveResources(module_); }
  HINSTANCE get() const { return module_; }

 private:
  HINSTANCE module_;
};

TEST(UiResources, String52LoadsThroughTheWideAndTheAnsiCall) {
  const Table table(kThreeLines);
  ASSERT_NE(table.get(), nullptr);
  WCHAR wide[64];
  // The result counts characters without the terminator: "Vesk Library" has 12.
  EXPECT_EQ(LoadStringW(table.get(), 52, wide, 64), 12);
  EXPECT_EQ(std::u16string(wide), u"Vesk Library");
  char ansi[64];
  EXPECT_EQ(LoadStringA(table.get(), 52, ansi, 64), 12);
  EXPECT_STREQ(ansi, "Vesk Library");
  EXPECT_EQ(UiLoadString(table.get(), 6), u"Say \"hi\"\n");
  // The text itself, not a copy, with size 0.
  LPCWSTR itself = nullptr;
  // With size 0 the buffer argument is taken as the address of a pointer, hence the cast. The
  // length returned is needed to read the text, which is why the string below is built from
  // pointer and count.
  EXPECT_EQ(LoadStringW(table.get(), 52, reinterpret_cast<LPWSTR>(&itself), 0), 12);
  EXPECT_EQ(std::u16string(itself, 12), u"Vesk Library");
  // Cut to the buffer.
  EXPECT_EQ(LoadStringW(table.get(), 52, wide, 5), 4);
  EXPECT_EQ(std::u16string(wide), u"Vesk");
  EXPECT_EQ(LoadStringW(table.get(), 53, wide, 64), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The buffer still held "Vesk" from the call before, so this shows that a missing string empties
  // it.
  EXPECT_EQ(wide[0], u'\0');
}

TEST(UiResources, ATableTakenBackLoadsNothing) {
  // Uses the bare handle instead of Table, because the test removes the resources itself and then
  // checks that a second removal is refused.
  HINSTANCE module = UiRegisterResourceTable(&kThreeLines);
  ASSERT_NE(module, nullptr);
  const HICON none = LoadIconW(module, MAKEINTRESOURCEW(1));
  EXPECT_EQ(none, nullptr);  // the three lines have no icon
  EXPECT_EQ(UiRemoveResources(module), NO_ERROR);
  WCHAR wide[8];
  char ansi[8];
  EXPECT_EQ(LoadStringW(module, 52, wide, 8), 0);
  EXPECT_EQ(LoadStringA(module, 52, ansi, 8), 0);
  EXPECT_EQ(UiRemoveResources(module), ERROR_RESOURCE_NAME_NOT_FOUND);
  // One id used twice makes the whole table invalid: no handle is given, so there is nothing to
  // remove.
  UiStringEntry twice[] = {{1, u"a"}, {1, u"b"}};
  const UiResourceTable bad = {twice, 2, nullptr, 0, nullptr, 0};
  EXPECT_EQ(UiRegisterResourceTable(&bad), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// An insert is named by its number, not by its place in the text, so "error: %2!ld!." skips the
// first one. "%1!02ld!:%2!02ld!" with 3 and 0 gives "03:00". A number with no insert stays as
// written, as %3 does when only one is given, and %n becomes a carriage return and a line feed.
TEST(UiResources, InsertFormsFormatAsTheTextsAsk) {
  struct Row {
    const char16_t* text;
    std::vector<UiInsert> inserts;
    const char16_t* formatted;
  } rows[] = {
      {u"%1 on %2", {u"Package", u"\\\\srv\\cid"}, u"Package on \\\\srv\\cid"},
      {u"%1!s! Properties", {u"Schedules"}, u"Schedules Properties"},
      {u"%1 (%2!ld!)", {u"New CID", 2}, u"New CID (2)"},
      {u"error: %2!ld!.", {u"x", 0}, u"error: 0."},
      {u"error: %1!ld!", {-3}, u"error: -3"},
      {u"Error 0x%1!X! occured", {int(0x80070005)}, u"Error 0x80070005 occured"},
      {u"error 0x%2!x!, %3", {u"srv", 0x8004010F, u"why"}, u"error 0x8004010f, why"},
      {u"%1!02ld!:%2!02ld!", {3, 0}, u"03:00"},
      {u"%1 of %2", {u"text", 7}, u"text of 7"},  // a number named as text shows as digits
      {u"caf\u00E9 %1", {u"\u00FC"}, u"caf\u00E9 \u00FC"},
      {u"100%% done%n", {}, u"100% done\r\n"},
      {u"%1 and %3", {u"one"}, u"one and %3"},
  };
  for (const Row& row : rows) {
    std::u16string out;
    ASSERT_TRUE(UiFormatText(row.text, row.inserts, &out)) << std::string(row.text, row.text + 8).size();
    EXPECT_EQ(out, row.formatted);
  }
  // A text where the form wants a number.
  std::u16string out = u"left";
  EXPECT_FALSE(UiFormatText(u"%1!ld!", {u"seven"}, &out));
  EXPECT_EQ(out, u"");
}

TEST(UiResources, StringTextsWithTheirInsertsAndPrintfForms) {
  const Table table(kControls);
  std::u16string out;
  ASSERT_TRUE(UiFormatString(table.get(), 300, {u"three", 4}, &out));
  EXPECT_EQ(out, u"Saved three of 4 items.");
  ASSERT_TRUE(UiFormatString(table.get(), 301, {int(0x80040201)}, &out));
  EXPECT_EQ(out, u"Error 0x80040201 occured while undeleting the item.");
  ASSERT_TRUE(UiFormatString(table.get(), 303, {u"CID", 2, 9, 5, u"end"}, &out));
  EXPECT_EQ(out, u"CID (2) at 09:05, end");
  // The trustees text has the printf forms "%s" and "0x%08x".
  ASSERT_TRUE(UiFormatPrintfString(table.get(), 302, {u"SERVER1", 0x35}, &out));
  EXPECT_EQ(out,
            u"It was not possible to read the list of trustees from the computer SERVER1; error code 0x00000035.");
  EXPECT_FALSE(UiFormatString(table.get(), 999, {}, &out));

  struct Numbered {
    const char* printf;
    const char* numbered;
  } forms[] = {
      {"%s; 0x%08x.", "%1!s!; 0x%2!08x!."},
      {"%d%% of %lu", "%1!d!%% of %2!lu!"},
      {"50%; off", "50%%; off"},
      {"%-5s|%I64u|%c", "%1!-5s!|%2!I64u!|%3!c!"},
      {"trailing %", "trailing %%"},
  };
  // Forms are numbered from left to right: "%d%% of %lu" becomes "%1!d!%% of %2!lu!", and the
  // doubled percent sign uses up no number. A percent sign that starts no form is doubled, so it
  // still prints as itself.
  for (const Numbered& f : forms) EXPECT_EQ(UiNumberPrintfForms(f.printf), f.numbered) << f.printf;
}

TEST(UiResources, DialogsIconsAndBitmapsByNumber) {
  const Table table(kControls);
  HRSRC found = FindResourceW(table.get(), MAKEINTRESOURCEW(200), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  // The locked data is the table's own UiDialogTemplate, not the packed binary layout of a Windows
  // template, so it can be read through the struct.
  const auto* dialog = static_cast<const UiDialogTemplate*>(LockResource(LoadResource(table.get(), found)));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->controlCount, 14u);
  // Covers the struct alone; the controls it points to are not counted.
  EXPECT_EQ(SizeofResource(table.get(), found), sizeof(UiDialogTemplate));
  EXPECT_EQ(FindResourceA(table.get(), MAKEINTRESOURCEA(200), reinterpret_cast<LPCSTR>(RT_DIALOG)), found);
  EXPECT_EQ(FindResourceW(table.get(), MAKEINTRESOURCEW(201), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The two errors tell the cases apart: a kind of resource the table does not have at all, and a
  // known kind without this entry. A name given as text is not found either, since the dialogs are
  // kept by number.
  EXPECT_EQ(FindResourceW(table.get(), MAKEINTRESOURCEW(200), MAKEINTRESOURCEW(4)), nullptr);  // menus
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResourceW(table.get(), u"IDD_CONTROLS", RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A made-up handle must be recognised and refused, not followed as a pointer.
  EXPECT_EQ(LoadResource(table.get(), reinterpret_cast<HRSRC>(0x1234)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  const HICON icon = LoadIconW(table.get(), MAKEINTRESOURCEW(1));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(table.get(), MAKEINTRESOURCEA(1)), icon);  // shared
  int width = 0, height = 0;
  ASSERT_TRUE(UiImageSize(icon, &width, &height));
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  const HBITMAP strip = LoadBitmapW(table.get(), MAKEINTRESOURCEW(2));
  ASSERT_TRUE(UiImageSize(strip, &width, &height));
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  // A number is looked up together with its kind, so an icon cannot be loaded as a bitmap, nor the
  // other way round.
  EXPECT_EQ(LoadBitmapW(table.get(), MAKEINTRESOURCEW(1)), nullptr);  // 1 is an icon
  EXPECT_EQ(LoadIconW(table.get(), MAKEINTRESOURCEW(2)), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

// A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY. Edges are rounded
// one by one, not the width: from 1 to 2 units at baseX 6 gives 1.5 -> 2 and 3 -> 3, so 1 pixel
// wide, where rounding the width alone would give 2.
TEST(UiResources, DialogUnitsBecomePixelsThroughTheBaseUnits) {
  struct Row {
    RECT units;
    int baseX, baseY;
    RECT pixels;
  } rows[] = {
      {{0, 0, 4, 8}, 4, 8, {0, 0, 4, 8}},
      {{7, 9, 37, 17}, 6, 13, {11, 15, 56, 28}},   // 10.5 and 14.625 round away from zero
      {{1, 1, 2, 2}, 6, 13, {2, 2, 3, 3}},          // 1.5 -> 2, 1.625 -> 2, 3 and 3.25 -> 3
      {{-7, -9, 0, 0}, 6, 13, {-11, -15, 0, 0}},
      {{220, 140, 220, 140}, 7, 14, {385, 245, 385, 245}},
  };
  for (const Row& row : rows) EXPECT_EQ(UiDialogUnitsToPixels(row.units, row.baseX, row.baseY), row.pixels);

  // DejaVu Sans at 8 points, the dialog font, is 11 pixels high: its base
  // units are 7 by 13.
  const Table table(kControls);
  HRSRC found = FindResourceW(table.get(), MAKEINTRESOURCEW(200), RT_DIALOG);
  const auto* dialog = static_cast<const UiDialogTemplate*>(LockResource(LoadResource(table.get(), found)));
  int baseX = 0, baseY = 0;
  ASSERT_TRUE(UiDialogBaseUnits(dialog, &baseX, &baseY));
  EXPECT_EQ(baseX, 7);
  EXPECT_EQ(baseY, 13);
  const HWND made = UiCreateDialog(table.get(), 200, nullptr, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  RECT client{};
  ASSERT_TRUE(GetClientRect(made, &client));
  // 220 * 7 / 4 = 385, and 140 * 13 / 8 = 227.5, rounded up to 228.
  EXPECT_EQ(client, (RECT{0, 0, 385, 228}));  // 220 x 140 units
  RECT mapped{7, 9, 37, 17};
  ASSERT_TRUE(MapDialogRect(made, &mapped));
  EXPECT_EQ(mapped, (RECT{12, 15, 65, 28}));
  // Control 1001 shows the sum: left 40 * 7 / 4 = 70, right (40 + 110) * 7 / 4 = 262.5 -> 263, top
  // 7 * 13 / 8 = 11.375 -> 11, bottom 19 * 13 / 8 = 30.875 -> 31.
  struct Control {
    int id;
    RECT pixels;  // in the dialog's own pixels
  } controls[] = {
      {1001, {70, 11, 263, 31}},   // 40, 7, 110 x 12
      {1007, {280, 11, 373, 34}},  // 160, 7, 53 x 14
      {IDOK, {191, 197, 278, 219}},  // 109, 121, 50 x 14
      {1008, {12, 140, 47, 172}},  // 7, 86, 20 x 20
  };
  for (const Control& c : controls) {
    // GetWindowRect answers in screen coordinates. Both corners are mapped back to the dialog's
    // client area, so the expected values do not depend on where the dialog was placed.
    RECT screen{};
    ASSERT_TRUE(GetWindowRect(GetDlgItem(made, c.id), &screen)) << c.id;
    POINT topLeft{screen.left, screen.top}, bottomRight{screen.right, screen.bottom};
    ASSERT_TRUE(ScreenToClient(made, &topLeft));
    ASSERT_TRUE(ScreenToClient(made, &bottomRight));
    EXPECT_EQ((RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}), c.pixels) << c.id;
  }
  // A combo box is one line high, whatever its open list's height.
  RECT combo{};
  ASSERT_TRUE(GetWindowRect(GetDlgItem(made, 1002), &combo));
  // 60 units is the combo box's height in the template, which would be 97 pixels here.
  EXPECT_LT(combo.bottom - combo.top, 60 * 13 / 8);
  DestroyWindow(made);
}

}  // namespace
