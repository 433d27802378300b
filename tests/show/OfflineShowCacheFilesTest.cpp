/*
 * Runs the cache against a real temporary folder and checks both what its load calls return and
 * which files and bytes end up on disk. The helpers plant files behind the cache's back and read
 * them raw, so saving and loading can be judged apart from each other. Sample patches and
 * workspaces are built in one place, and a test changes just the field it is about. Tests that run
 * through a table of cases reset or overwrite the shared folder before each case, because the same
 * cache object serves the whole table. The last tests force encoding and writing to fail and
 * compare the files with their earlier bytes.
 */
#include "show/OfflineShowCache.h"

#include "show/ShowPatchBuilder.h"
#include "support/FileSizeLimit.h"
#include "support/InMemoryCredentialStore.h"
#include "support/InMemoryPreferencesStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace harlune {
namespace {

// A file that cannot be opened yields a marker text instead of an empty array, so a missing file
// cannot pass for an empty one when a test compares contents.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Returns void because the ASSERT macros need that. A failed assertion leaves this helper and
// marks the test as failed, but the calling test runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    // QFile creates no folders, and many tests plant a file before the cache has made its own
    // folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file below `root`, relative to it and sorted.
QStringList filesBelow(const QString& root) {
    QStringList files;
    // Hidden files are listed too, because an empty show id gives the file name ".json", which
    // Unix treats as hidden.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(root).relativeFilePath(it.next()));
    }
    // QDirIterator promises no order, so the list is sorted to make it comparable with a literal
    // list.
    files.sort();
    return files;
}

// The keys of a JSON object's top level, in the order the text writes them.
QByteArrayList topLevelKeys(const QByteArray& text) {
    // Scans the text by hand because QJsonObject keeps its keys sorted, and parsing would lose the
    // written order. For {"a":{"b":1},"c":2} the outer brace asks for a key and "a" is taken. The
    // inner brace raises the depth to 2 and asks for none, so "b" is passed over. The comma back
    // at depth 1 asks again and "c" is taken.
    QByteArrayList keys;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    QByteArray current;
    bool expectKey = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is plain content, so an escaped quote does not end
            // the string. Escapes stay undecoded: the backslash itself is appended as well.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                if (expectKey) {
                    keys.append(current);
                    // The next string at this depth is the member's value, which must not count as
                    // a key. Only a comma at depth 1 asks for a key again.
                    expectKey = false;
                }
                // Skips the append below, so the closing quote does not become part of the text.
                continue;
            }
            current.append(c);
            continue;
        }
        if (c == '"') {
            inString = true;
            current.clear();
        } else if (c == '{' || c == '[') {
            ++depth;
            // Opening a nested object or array clears the request, so strings inside it are not
            // collected.
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

// Patches from here differ only in id and revision, so a test can tell which of two saves a file
// holds. The marker's 1.5 and -0.5 are exact in binary and compare equal after a trip through JSON
// text.
ShowPatch patchFor(const QString& showId, std::int64_t revision = 1) {
    PatchFixture spot{"f1", "Spot", "Moving Head", 1, 1, 16, "Truss", false, false};
    ShowBlueprint blueprint;
    blueprint.markers = {{1.5f, -0.5f, "Truss"}};
    return ShowPatch{showId, "Gala", revision, blueprint, {PatchGroup{"Truss", {spot}}}};
}

// Every optional field is filled, and tests that need an absent one reset it on their copy. The
// lerp of 0.25 is exact in binary, so equality after loading needs no tolerance.
OfflineWorkspaceUIState sampleWorkspace() {
    const QList<ThemePaletteColor> rgb{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return OfflineWorkspaceUIState{
        .shows = {ShowOption{"a", "Gala", true, false}, ShowOption{"b", "Ball", false, false}},
        .selectedShowId = "a",
        .lightingModes = {BootstrapViewData::blackoutOption(),
                          LightingModeOption{.id = "m1",
                                             .key = "pulse",
                                             .label = "Pulse",
                                             .category = "show",
                                             .orderIndex = 2,
                                             .coreKey = "core"}},
        .selectedModeId = "m1",
        .themes = {ThemeOption{"Ice", rgb, {rgb}, true, false}},
        .selectedThemeName = "Ice",
        .selectedModeTo = "blackout",
        .selectedModeLerp = 0.25,
    };
}

// GoogleTest builds a new fixture object for each test, so folder, stores and cache start out
// empty. The folder is declared before the cache because the cache is constructed from its path,
// and since members are destroyed in reverse order the folder also outlives the cache.
class OfflineShowCacheFilesTest : public ::testing::Test {
protected:
    // An invalid QTemporaryDir has an empty path, and the cache would then be working on some
    // other folder than the test's own.
    void SetUp() override { ASSERT_TRUE(base.isValid()); }

    QString support() const { return base.filePath("VantrelBridge"); }
    QString file(const QString& name) const { return QDir(support()).filePath(name); }

    QTemporaryDir base;
    // Kept as a member so that tests can check that saving files leaves no entry in the
    // preferences.
    std::shared_ptr<test::InMemoryPreferencesStore> preferences =
        std::make_shared<test::InMemoryPreferencesStore>();
    OfflineShowCache cache{preferences, std::make_shared<test::InMemoryCredentialStore>(),
                           base.path()};
};

TEST_F(OfflineShowCacheFilesTest, EveryFileLandsInTheVantrelBridgeFolderInsideTheBase) {
    // One call writes two files: the script goes to engine.js and the second argument, unchanged,
    // to manifest.json.
    cache.saveHarnessJS("engine();", R"({"harnessMajor":1,"file":"engine.js"})");
    cache.saveShowSnapshot("{}");
    cache.saveWorkspaceUI(sampleWorkspace());
    cache.savePatch(patchFor("gala"));

    EXPECT_EQ(filesBelow(base.path()),
              QStringList({"VantrelBridge/engine.js", "VantrelBridge/manifest.json",
                           "VantrelBridge/show_patches/gala.json",
                           "VantrelBridge/show_snapshot.json", "VantrelBridge/workspace_ui.json"}));
    EXPECT_EQ(readAll(file("engine.js")), "engine();");
    EXPECT_EQ(readAll(file("manifest.json")), R"({"harnessMajor":1,"file":"engine.js"})");
    EXPECT_TRUE(preferences->keys().isEmpty());
}

TEST(OfflineShowCacheFolderTest, WithoutABaseTheFolderLivesInTheUserDataFolder) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Read before the override so that the process environment can be put back for the tests that
    // run later.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    // Built after the variable is set and used before it is put back, so the test holds whether
    // the folder is worked out in the constructor or at each call.
    OfflineShowCache cache(std::make_shared<test::InMemoryPreferencesStore>(),
                           std::make_shared<test::InMemoryCredentialStore>());
    cache.saveShowSnapshot("{}");
    const std::optional<QByteArray> snapshot = cache.loadShowSnapshot();
    // qgetenv gives an empty array for an unset variable, and the XDG rules treat an empty value
    // like an unset one, so restoring it works in both cases.
    qputenv("XDG_DATA_HOME", previous);

    EXPECT_EQ(readAll(home.filePath("data/VantrelBridge/show_snapshot.json")), "{}");
    EXPECT_EQ(snapshot, "{}");
}

TEST_F(OfflineShowCacheFilesTest, OfflineRuntimeNeedsAUtf8ScriptAndAReadableSnapshot) {
    struct Case {
        const char* name;
        std::optional<QByteArray> script;
        std::optional<QByteArray> snapshot;
        // The two expectations differ for a script without a snapshot: the script loads, but there
        // is no runtime to go offline with.
        bool runtime;
        bool scriptLoads;
    };
    // The bytes C3 BC are a complete two-byte character. FF never occurs in UTF-8, a lone C3 lacks
    // its second byte, and F0 9F 8E lacks the fourth byte that F0 announces. Empty files count as
    // cached: the script's text has to be valid UTF-8, but neither file needs any content.
    const Case cases[] = {
        {"nothing cached", std::nullopt, std::nullopt, false, false},
        {"script without snapshot", "engine();", std::nullopt, false, true},
        {"snapshot without script", std::nullopt, "{}", false, false},
        {"valid script and empty snapshot", "engine(); // \xc3\xbc", "", true, true},
        {"script that is not UTF-8", QByteArray("engine(\xff\xfe);"), "{}", false, false},
        {"script whose last character is cut", "engine(\"\xc3", "{}", false, false},
        {"script cut inside a four-byte character", "x = \"\xf0\x9f\x8e", "{}", false, false},
        {"empty script", "", "{}", true, true},
    };
    for (const Case& c : cases) {
        // Without this a file from the case before would still be there when the next case leaves
        // it out.
        QDir(support()).removeRecursively();
        // An absent value means no file at all, while an empty one means a file of zero bytes. The
        // table tells the two apart.
        if (c.script) {
            writeAll(file("engine.js"), *c.script);
        }
        if (c.snapshot) {
            writeAll(file("show_snapshot.json"), *c.snapshot);
        }
        EXPECT_EQ(cache.hasOfflineRuntime(), c.runtime) << c.name;
        EXPECT_EQ(cache.loadHarnessJS().has_value(), c.scriptLoads) << c.name;
    }
}

TEST_F(OfflineShowCacheFilesTest, AskingForTheRuntimeMakesTheEmptyCacheFolder) {
    ASSERT_FALSE(QFileInfo::exists(support()));
    // The question has a side effect: the folder exists afterwards although the answer is no.
    EXPECT_FALSE(cache.hasOfflineRuntime());
    EXPECT_TRUE(QFileInfo(support()).isDir());
    EXPECT_TRUE(filesBelow(base.path()).isEmpty());
}

TEST_F(OfflineShowCacheFilesTest, ScriptAndSnapshotReadBackByteForByte) {
    // The length is given because the bytes contain a zero, at which a plain C string would end.
    // It adds up as 15 for the object, 1 for the newline, 1 for the zero byte, 4 for "tail" and 1
    // for the literal's closing zero byte, 22 in all.
    const QByteArray snapshot("{\"modes\":[1,2]}\n\x00tail", 22);
    cache.saveHarnessJS("export const x = \"ü\";", "{}");
    cache.saveShowSnapshot(snapshot);
    EXPECT_EQ(cache.loadHarnessJS(), QString::fromUtf8("export const x = \"ü\";"));
    EXPECT_EQ(cache.loadShowSnapshot(), snapshot);
}

TEST_F(OfflineShowCacheFilesTest, PatchFileNamesKeepLettersMarksDigitsAndHyphens) {
    struct Case {
        const char* name;
        QString showId;
        QString fileName;
    };
    // Each code point that is not a letter, mark, number or hyphen becomes one underscore. So
    // "../a_b.🎉" turns into three underscores, "a", "_", "b" and two more underscores: the emoji
    // takes two UTF-16 units but gives a single underscore. A letter beyond the BMP must be judged
    // as a whole too, since neither of its halves is a letter. Characters are not composed, so "e"
    // with a combining accent stays two code points.
    const Case cases[] = {
        {"plain id", "gala-2024", "gala-2024.json"},
        {"blank and slash", "my show/1", "my_show_1.json"},
        {"accented letters and digits", QString::fromUtf8("Café-Ü9"),
         QString::fromUtf8("Café-Ü9.json")},
        {"combining mark", QString::fromUtf8("e\u0301"), QString::fromUtf8("e\u0301.json")},
        {"other scripts and numbers", QString::fromUtf8("舞台Ⅻ٣"),
         QString::fromUtf8("舞台Ⅻ٣.json")},
        {"letter beyond the BMP", QString::fromUtf8("𝒜1"), QString::fromUtf8("𝒜1.json")},
        {"dots, underscore and emoji", QString::fromUtf8("../a_b.🎉"), "___a_b__.json"},
        {"lone surrogate", QString(QChar(0xD800)) + u'x', "_x.json"},
        {"byte-order mark first", QString(QChar(0xFEFF)) + "gala", "_gala.json"},
        {"empty id", "", ".json"},
    };
    for (const Case& c : cases) {
        // The check below expects exactly one file, so the patch from the case before has to go
        // first.
        QDir(support()).removeRecursively();
        cache.savePatch(patchFor(c.showId));
        EXPECT_EQ(filesBelow(base.path()), QStringList{"VantrelBridge/show_patches/" + c.fileName})
            << c.name;
        // Loading has to derive the same file name from the id, and the full id stored inside the
        // file has to match as well.
        EXPECT_TRUE(cache.loadPatch(c.showId).has_value()) << c.name;
    }
}

TEST_F(OfflineShowCacheFilesTest, IdsThatMapToOneFileShareItAndOnlyItsOwnShowLoadsIt) {
    // The blank becomes an underscore, so "a b" and "a_b" both lead to a_b.json.
    cache.savePatch(patchFor("a b", 1));
    EXPECT_EQ(cache.loadPatch("a b"), patchFor("a b", 1));
    cache.savePatch(patchFor("a_b", 2));
    EXPECT_EQ(filesBelow(base.path()), QStringList{"VantrelBridge/show_patches/a_b.json"})
        << "the last save wins the shared file";
    EXPECT_EQ(cache.loadPatch("a_b"), patchFor("a_b", 2));
    EXPECT_EQ(cache.loadPatch("a b"), std::nullopt)
        << "another show's patch is no patch of this one";
    // This id leads to the shared file as well and is refused for the id stored in it, whereas
    // "ab" leads to ab.json, which does not exist.
    EXPECT_EQ(cache.loadPatch("a?b"), std::nullopt);
    EXPECT_EQ(cache.loadPatch("ab"), std::nullopt);
}

// Whatever the builder makes from a snapshot, the cache gives back after a save.
TEST_F(OfflineShowCacheFilesTest, EveryBuiltPatchLoadsBackAfterItsSave) {
    // Values at the edge of what the file can hold. 1e39 is beyond the float range,
    // 9007199254740993 is 2^53 + 1 and would be rounded if it went through a double,
    // 1.7976931348623157e308 is the largest double and 5e-324 the smallest above zero. The last
    // snapshot puts a byte-order mark in front of names and ids, which must survive as ordinary
    // text.
    const char* snapshots[] = {
        R"({"summary":{"id":""},"fixtures":[{"id":"","x":1e39}]})",
        R"({"summary":{"id":"far","revision":9007199254740993},)"
        R"("floor_width":1.7976931348623157e308,)"
        R"("scene_objects":[{"kind":"floor","x":-1e300,"y":5e-324}],)"
        R"("fixtures":[{"id":"a","x":0.1,"y":-3.4028236e38,"universe":9223372036854775807,)"
        R"("address":"-9223372036854775808"}]})",
        R"({"summary":{"id":"\ufeffgala","name":"\ufeff"},)"
        R"("fixtures":[{"id":"\ufeffa","name":"\ufeffPar","group_name":"\ufeffTruss"}]})",
    };
    for (const char* text : snapshots) {
        const std::optional<ShowPatch> patch =
            ShowPatchBuilder::build(QJsonDocument::fromJson(text).object());
        ASSERT_TRUE(patch.has_value()) << text;
        cache.savePatch(*patch);
        // Both sides are optionals, so a patch that fails to load differs from the built one and
        // is reported with its snapshot.
        EXPECT_EQ(cache.loadPatch(patch->showId), patch) << text;
    }
}

TEST_F(OfflineShowCacheFilesTest, UnreadablePatchFilesLoadAsNothing) {
    // This file names the right show, so it is refused for its missing members and not for a
    // foreign id.
    writeAll(file("show_patches/broken.json"), "{\"showId\":\"broken\"}");
    writeAll(file("show_patches/text.json"), "not json");
    EXPECT_EQ(cache.loadPatch("broken"), std::nullopt);
    EXPECT_EQ(cache.loadPatch("text"), std::nullopt);
    EXPECT_EQ(cache.loadPatch("missing"), std::nullopt);
}

TEST_F(OfflineShowCacheFilesTest, WorkspaceRoundTripsAsCompactJson) {
    OfflineWorkspaceUIState bare = sampleWorkspace();
    bare.selectedShowId.reset();
    bare.selectedModeTo.reset();
    bare.selectedModeLerp.reset();
    // The order matters: the bare state is saved last, and the check after the loop reads the file
    // it left behind.
    for (const OfflineWorkspaceUIState& state : {sampleWorkspace(), bare}) {
        cache.saveWorkspaceUI(state);
        EXPECT_EQ(cache.loadWorkspaceUI(), state);
        const QByteArray text = readAll(file("workspace_ui.json"));
        // None of the sample's own strings holds a line break or a colon followed by a blank, so
        // finding either would mean indented output.
        EXPECT_FALSE(text.contains('\n'));
        EXPECT_FALSE(text.contains(": "));
    }
    EXPECT_FALSE(readAll(file("workspace_ui.json")).contains("selectedModeTo"));
}

TEST_F(OfflineShowCacheFilesTest, WorkspaceFileKeepsItsKeysInFieldOrder) {
    // The lerp stays set here, so the bare case also shows that a field behind two gaps keeps its
    // place.
    OfflineWorkspaceUIState bare = sampleWorkspace();
    bare.selectedShowId.reset();
    bare.selectedModeTo.reset();
    struct Case {
        const char* name;
        OfflineWorkspaceUIState state;
        QByteArrayList keys;
    };
    const Case cases[] = {
        {"every field",
         sampleWorkspace(),
         {"shows", "selectedShowId", "lightingModes", "selectedModeId", "themes",
          "selectedThemeName", "selectedModeTo", "selectedModeLerp"}},
        {"absent optionals left out",
         bare,
         {"shows", "lightingModes", "selectedModeId", "themes", "selectedThemeName",
          "selectedModeLerp"}},
    };
    for (const Case& c : cases) {
        cache.saveWorkspaceUI(c.state);
        const QByteArray text = readAll(file("workspace_ui.json"));
        const QByteArrayList order = topLevelKeys(text);
        EXPECT_EQ(order, c.keys) << c.name;
        // Compares the contents, while the key list above compares the order. QJsonObject equality
        // cannot see the order in the text.
        EXPECT_EQ(QJsonDocument::fromJson(text).object(), c.state.storedForm()) << c.name;
    }
}

TEST_F(OfflineShowCacheFilesTest, WorkspaceFilesLoadOnlyWithEveryRequiredMember) {
    // The stored form of a complete state is the starting point, so each case breaks exactly one
    // thing and a refusal can be traced to it.
    const QJsonObject full = sampleWorkspace().storedForm();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool loads;
    };
    // Required members must be present and of the right type. Optional ones may be missing or
    // null, but a wrong type, such as the text "0.5" for the lerp, refuses the whole record
    // instead of counting as absent.
    const Case cases[] = {
        {"complete", [](QJsonObject&) {}, true},
        {"no selectedModeId", [](QJsonObject& o) { o.remove("selectedModeId"); }, false},
        {"no shows", [](QJsonObject& o) { o.remove("shows"); }, false},
        {"no lightingModes", [](QJsonObject& o) { o.remove("lightingModes"); }, false},
        {"no themes", [](QJsonObject& o) { o.remove("themes"); }, false},
        {"no selectedThemeName", [](QJsonObject& o) { o.remove("selectedThemeName"); }, false},
        {"selectedModeId null", [](QJsonObject& o) { o.insert("selectedModeId", QJsonValue()); },
         false},
        {"selectedModeId a number", [](QJsonObject& o) { o.insert("selectedModeId", 3); }, false},
        {"a show without its name",
         [](QJsonObject& o) {
             o.insert("shows", QJsonArray{QJsonObject{{"id", "a"}}});
         },
         false},
        {"no selectedModeTo", [](QJsonObject& o) { o.remove("selectedModeTo"); }, true},
        {"selectedModeTo null", [](QJsonObject& o) { o.insert("selectedModeTo", QJsonValue()); },
         true},
        {"selectedModeLerp null",
         [](QJsonObject& o) { o.insert("selectedModeLerp", QJsonValue()); }, true},
        {"selectedShowId missing", [](QJsonObject& o) { o.remove("selectedShowId"); }, true},
        {"selectedModeLerp a string", [](QJsonObject& o) { o.insert("selectedModeLerp", "0.5"); },
         false},
    };
    for (const Case& c : cases) {
        QJsonObject stored = full;
        c.change(stored);
        // toJson() indents by default, so these cases also show that loading does not depend on
        // the compact form that saving writes.
        writeAll(file("workspace_ui.json"), QJsonDocument(stored).toJson());
        const std::optional<OfflineWorkspaceUIState> loaded = cache.loadWorkspaceUI();
        EXPECT_EQ(loaded.has_value(), c.loads) << c.name;
    }
    writeAll(file("workspace_ui.json"), "[]");
    EXPECT_EQ(cache.loadWorkspaceUI(), std::nullopt);

    // Dropping one optional member leaves its neighbour alone: the lerp still reads 0.25 although
    // the mode it leads to is absent.
    QJsonObject withoutNext = full;
    withoutNext.remove("selectedModeTo");
    writeAll(file("workspace_ui.json"), QJsonDocument(withoutNext).toJson());
    ASSERT_TRUE(cache.loadWorkspaceUI().has_value());
    EXPECT_EQ(cache.loadWorkspaceUI()->selectedModeTo, std::nullopt);
    EXPECT_EQ(cache.loadWorkspaceUI()->selectedModeLerp, 0.25);
}

TEST_F(OfflineShowCacheFilesTest, ARecordThatCannotBeEncodedLeavesThePreviousFile) {
    cache.saveWorkspaceUI(sampleWorkspace());
    cache.savePatch(patchFor("gala"));
    // The raw bytes are kept, since a file rewritten with equal values but another layout would
    // still load as the same state.
    const QByteArray workspaceBefore = readAll(file("workspace_ui.json"));
    const QByteArray patchBefore = readAll(file("show_patches/gala.json"));

    OfflineWorkspaceUIState unwritable = sampleWorkspace();
    // JSON has no notation for NaN or infinity, so such a record cannot be written. The cases put
    // one at the top level, one deep inside a theme's palette and one in a patch's floor.
    unwritable.selectedModeLerp = std::numeric_limits<double>::quiet_NaN();
    cache.saveWorkspaceUI(unwritable);
    OfflineWorkspaceUIState infiniteColour = sampleWorkspace();
    infiniteColour.themes[0].palette[0].r = std::numeric_limits<double>::infinity();
    cache.saveWorkspaceUI(infiniteColour);
    // Revision 9 differs from the saved 1, so the file would change visibly if this patch were
    // written after all.
    ShowPatch badPatch = patchFor("gala", 9);
    badPatch.blueprint.floorX = std::nan("");
    cache.savePatch(badPatch);

    EXPECT_EQ(readAll(file("workspace_ui.json")), workspaceBefore);
    EXPECT_EQ(readAll(file("show_patches/gala.json")), patchBefore);
    EXPECT_EQ(cache.loadWorkspaceUI(), sampleWorkspace());
}

TEST_F(OfflineShowCacheFilesTest, AFailedWriteKeepsThePreviousFileWhole) {
    cache.saveShowSnapshot("{\"old\":true}");
    cache.saveHarnessJS("old();", "{\"old\":1}");
    // 4096 bytes cannot fit under the limit of 256 set below, while the new manifest needs 9.
    const QByteArray large(4096, 'x');
    {
        // The inner block ends the limit's life before the checks run.
        test::FileSizeLimit limit(256);
        ASSERT_TRUE(limit.active()) << "the file size limit could not be set";
        cache.saveShowSnapshot(large);
        // The script is too large to write, the manifest is not: each write stands alone.
        cache.saveHarnessJS(large, "{\"new\":1}");
    }
    EXPECT_EQ(readAll(file("show_snapshot.json")), "{\"old\":true}");
    EXPECT_EQ(readAll(file("engine.js")), "old();");
    EXPECT_EQ(readAll(file("manifest.json")), "{\"new\":1}");
    // The exact list also proves that the failed writes left no partial or temporary file behind.
    EXPECT_EQ(filesBelow(support()),
              QStringList({"engine.js", "manifest.json", "show_snapshot.json"}));
}

TEST_F(OfflineShowCacheFilesTest, AFolderThatCannotBeMadeMakesEveryOperationQuietlyFail) {
    writeAll(base.filePath("blocked"), "a file where the base folder belongs");
    // Hides the fixture's cache of the same name. Its base is a regular file, and no folder can be
    // created below a file.
    OfflineShowCache cache(preferences, std::make_shared<test::InMemoryCredentialStore>(),
                           base.filePath("blocked"));
    cache.saveHarnessJS("engine();", "{}");
    cache.saveShowSnapshot("{}");
    cache.saveWorkspaceUI(sampleWorkspace());
    cache.savePatch(patchFor("gala"));
    EXPECT_FALSE(cache.hasOfflineRuntime());
    EXPECT_EQ(cache.loadHarnessJS(), std::nullopt);
    EXPECT_EQ(cache.loadShowSnapshot(), std::nullopt);
    EXPECT_EQ(cache.loadWorkspaceUI(), std::nullopt);
    EXPECT_EQ(cache.loadPatch("gala"), std::nullopt);
    // The blocking file is still the single entry, so the cache neither replaced it nor fell back
    // to another place inside the temporary folder.
    EXPECT_EQ(filesBelow(base.path()), QStringList{"blocked"});
}

} // namespace
} // namespace harlune
