/*
 * Drives a ProjectAnswers record through edits, typed reads, derived answers and threaded use, and
 * compares what comes back with literals or a simple model. Values go in through put,
 * add_if_absent or the functions that add defaults, and come out through get, find, the converting
 * reads or entries(), which lists them in insertion order. The single-threaded tests build a fresh
 * record for each case, so nothing carries over. The two threaded tests share one record without a
 * lock of their own, let the workers count or collect what goes wrong, and judge it on the main
 * thread after joining.
 */
#include "assessment/project_answers.hpp"

#include "common/errors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <barrier>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace slik::assessment {
namespace {

// Takes the keys from one entries() snapshot, so comparing this list checks the record's order as
// well as which keys it holds.
std::vector<std::string> keys_of(const ProjectAnswers& a) {
    std::vector<std::string> out;
    for (const auto& [k, v] : a.entries()) out.push_back(k);
    return out;
}

// The trigger lives beside the entries: it reads as the number 0.0 here while size() counts only
// the one answer.
TEST(ProjectAnswers, NewRecordHoldsOnlyThePhysicalContaminationAnswer) {
    const ProjectAnswers a;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.get("Fysische verontreiniging"), Value(std::string("Nee")));
    EXPECT_EQ(a.bb_trigger(), Value(0.0));
}

// Place depends on when a key was added, not on when it was last written: the third put changes
// the first entry's value and leaves it first.
TEST(ProjectAnswers, PutKeepsThePlaceAndRemoveClosesTheGap) {
    ProjectAnswers a;
    a.put("Zand fractie", std::string("40"));
    a.put("Klei fractie", std::string("20"));
    a.put("Fysische verontreiniging", std::string("Ja"));
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"Fysische verontreiniging", "Zand fractie",
                                                    "Klei fractie"}));
    a.remove("Zand fractie");
    a.remove("Zand fractie");  // absent: nothing happens
    // After its removal the key counts as new, so it goes behind "Klei fractie" instead of back to
    // its former place.
    a.put("Zand fractie", 55.0);
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{"Fysische verontreiniging", "Klei fractie",
                                                    "Zand fractie"}));
    // The key exists, so the "99" is dropped and the "20" from the first put stays.
    a.add_if_absent("Klei fractie", std::string("99"));
    EXPECT_EQ(a.get("Klei fractie"), Value(std::string("20")));
}

// Every key is found with its latest value, in insertion order, after any mix of edits: the
// lookup index must follow each removal's shift of the entries behind it.
TEST(ProjectAnswers, EditsKeepEveryKeyFindableInOrder) {
    // An explicit empty list leaves out the default first entry, so record and model both start
    // empty and their positions can be compared one to one.
    ProjectAnswers a(std::vector<ProjectAnswers::Entry>{});
    std::vector<std::pair<std::string, std::string>> model;
    // The fixed seed repeats the same edits on every run, so a failure can be reproduced. With 40
    // keys over 3000 steps, keys are overwritten, removed and added again many times.
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        const std::string key = "k" + std::to_string(random() % 40);
        // The step number makes each value unique, so a stale value cannot pass for the latest
        // one.
        const std::string value = std::to_string(step);
        // Looked up before the edit, because each branch needs to know whether the key was there.
        // A branch uses the iterator before or instead of growing the model, since emplace_back
        // may invalidate it.
        const auto it =
            std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
        switch (random() % 3) {
        case 0:
            a.put(key, value);
            if (it != model.end())
                it->second = value;
            else
                model.emplace_back(key, value);
            break;
        case 1:
            a.add_if_absent(key, value);
            if (it == model.end()) model.emplace_back(key, value);
            break;
        default:
            a.remove(key);
            if (it != model.end()) model.erase(it);
        }
    }
    // Comparing through a copy also checks that copying carries over both the order and the lookup
    // by key.
    const ProjectAnswers copy = a;
    ASSERT_EQ(copy.size(), model.size());
    const auto entries = copy.entries();
    for (std::size_t i = 0; i < model.size(); ++i) {
        // Position and lookup are checked separately: entries() shows the order, while get() in
        // the next line has to find the same entry by its key.
        EXPECT_EQ(entries[i].first, model[i].first);
        EXPECT_EQ(copy.get(model[i].first), Value(model[i].second)) << model[i].first;
    }
}

// A number read as whole is cut off towards zero, so 12.7 gives 12 and -3.9 gives -3. Text is
// stricter: "12.5" reads as a number but fails as a whole one. Spaces around the digits and a
// leading plus are accepted, a space between digits is not.
TEST(ProjectAnswers, ReadingConvertsOnlyWhenRead) {
    struct Case {
        Value stored;
        // An empty optional in either field means that this read must throw a ValueError.
        std::optional<long long> whole;
        std::optional<double> number;
    };
    const Case cases[] = {
        {std::string("12"), 12, 12.0},
        {12.0, 12, 12.0},
        {12.7, 12, 12.7},
        {-3.9, -3, -3.9},
        {std::string(" 7 "), 7, 7.0},
        {std::string("+5"), 5, 5.0},
        {std::string("-4"), -4, -4.0},
        {std::string("12.5"), std::nullopt, 12.5},
        {std::string("abc"), std::nullopt, std::nullopt},
        {std::string(""), std::nullopt, std::nullopt},
        {std::string("1 2"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ProjectAnswers a;
        a.put("Organische fractie", c.stored);
        if (c.whole)
            EXPECT_EQ(a.get_whole("Organische fractie"), *c.whole);
        else
            EXPECT_THROW(a.get_whole("Organische fractie"), ValueError);
        if (c.number)
            EXPECT_DOUBLE_EQ(a.get_number("Organische fractie"), *c.number);
        else
            EXPECT_THROW(a.get_number("Organische fractie"), ValueError);
    }
}

TEST(ProjectAnswers, AbsentKeyFailsWithAValueErrorNamingIt) {
    // The key is added and removed first, so the test covers a key the record once knew, not just
    // one it never saw.
    ProjectAnswers a;
    a.put("Organische fractie", std::string("3"));
    a.remove("Organische fractie");
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and could not form one list to loop over.
    for (auto read : {+[](const ProjectAnswers& p) { (void)p.get("Organische fractie"); },
                      +[](const ProjectAnswers& p) { (void)p.get_number("Organische fractie"); },
                      +[](const ProjectAnswers& p) { (void)p.get_whole("Organische fractie"); }}) {
        // Caught by hand because the message is inspected too; EXPECT_THROW would check only the
        // type.
        try {
            read(a);
            FAIL() << "no error";
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("Organische fractie"), std::string::npos)
                << e.what();
        }
    }
    // Unlike the three reads above, find reports absence through an empty optional and does not
    // throw.
    EXPECT_FALSE(a.find("Organische fractie").has_value());
}

// The two outer results need all three classes to match; anything else is "Gedeeltelijk
// toepasbaar". The third case differs from the second only in the water class "Klasse A", and the
// last from the first only in the spreading class, so one deviating class is enough. The "Kies
// klasse" placeholders end up in the middle as well.
TEST(ProjectAnswers, ChemischeKwaliteitDerivation) {
    struct Case {
        const char *land, *water, *spreading, *expected;
    };
    const Case cases[] = {
        {"Altijd toepasbaar", "Vrij toepasbaar", "Vrij verspreidbaar", "Overal toepasbaar"},
        {"Niet toepasbaar", "Niet toepasbaar", "Niet verspreidbaar over aangrenzend perceel",
         "Verontreinigd"},
        {"Niet toepasbaar", "Klasse A", "Niet verspreidbaar over aangrenzend perceel",
         "Gedeeltelijk toepasbaar"},
        {"Kies klasse", "Kies klasse", "Kies klasse", "Gedeeltelijk toepasbaar"},
        {"Altijd toepasbaar", "Vrij toepasbaar", "Verspreidbaar over aangrenzend perceel",
         "Gedeeltelijk toepasbaar"},
    };
    for (const Case& c : cases) {
        ProjectAnswers a;
        a.store_classes(c.land, c.water, c.spreading);
        EXPECT_EQ(a.get("Chemische kwaliteit"), Value(std::string(c.expected)))
            << c.land << c.water << c.spreading;
        // store_classes keeps the given classes as answers of their own beside the derived one.
        EXPECT_EQ(a.get("Toepassen op waterbodem"), Value(std::string(c.water)));
    }
}

// The two missing classes get the number 50.0, not a text, and are appended in a fixed order
// behind what is already there.
TEST(ProjectAnswers, ClassPlaceholdersOnlyWhereAbsent) {
    ProjectAnswers a;
    a.put("Toepassen op landbodem", std::string("Klasse wonen"));
    a.add_class_defaults();
    EXPECT_EQ(a.get("Toepassen op landbodem"), Value(std::string("Klasse wonen")));
    EXPECT_EQ(a.get("Toepassen op waterbodem"), Value(50.0));
    EXPECT_EQ(a.get("Verspreiden op aangrenzend perceel"), Value(50.0));
    EXPECT_EQ(keys_of(a), (std::vector<std::string>{
                              "Fysische verontreiniging", "Toepassen op landbodem",
                              "Toepassen op waterbodem", "Verspreiden op aangrenzend perceel"}));
}

TEST(ProjectAnswers, DistanceDefaultsAreAddedOnceInApplicationOrder) {
    ProjectAnswers a;
    a.add_distance_defaults();
    a.put("Km_Op de kant", std::string("12"));
    // The second call must neither add keys again nor put a default over the "12" entered in
    // between.
    a.add_distance_defaults();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Km_Op de kant", "12"},  {"Km_Oeverblokken", "30"},    {"Km_Dijkversterking", "30"},
        {"Km_Weilanddepot", "1"}, {"Km_Terreinophoging", "30"}, {"Km_Afdekken Stortplaats", "30"},
        {"Km_Wegophoging", "30"}};
    const auto entries = a.entries();
    // Eight is the default first entry plus the seven distances, which is why the loop below
    // compares expected[i] with entries[i + 1].
    ASSERT_EQ(entries.size(), 8u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i + 1].first, expected[i].first);
        EXPECT_EQ(entries[i + 1].second, Value(expected[i].second));
    }
    // An existing "Km_Oeverblokken" alone stops the defaults, whatever else is missing.
    ProjectAnswers b;
    b.put("Km_Oeverblokken", std::string("5"));
    b.add_distance_defaults();
    // Two entries are the default first one and the key just put, so no distance was added.
    EXPECT_EQ(b.size(), 2u);
}

// The comparison is on stored values, without conversion: "500" and "0500" differ although both
// read as 500, and so do the number 500.0 and the text "500".
TEST(ProjectAnswers, BBTriggerComparesStoredValues) {
    struct Case {
        Value trigger, volume;
        bool differs;
    };
    const Case cases[] = {
        {0.0, std::string("0"), true},
        {std::string("500"), std::string("500"), false},
        {std::string("500"), std::string("0500"), true},
        {500.0, std::string("500"), true},
        {500.0, 500.0, false},
    };
    for (const Case& c : cases) {
        ProjectAnswers a;
        a.set_bb_trigger(c.trigger);
        a.put("Hoeveelheid vrijkomende baggerspecie", c.volume);
        EXPECT_EQ(a.volume_differs_from_bb_trigger(), c.differs);
    }
    // The trigger has its starting value here, but there is no volume to compare it with, so the
    // call throws instead of answering true or false.
    ProjectAnswers none;
    EXPECT_THROW((void)none.volume_differs_from_bb_trigger(), ValueError);
}

TEST(ProjectAnswers, BackgroundReaderMayReadAndSetTheTriggerWhileTheUiEdits) {
    ProjectAnswers a;
    std::atomic<bool> stop{false};
    std::atomic<int> foreign{0};
    // The main thread writes i % 97 as text, so a genuine value is text that parses to 0 up to 96.
    // A number or any other text counts as foreign.
    const auto written = [](const Value& v) {
        const auto n = is_text(v) ? parse_whole(text_of(v)) : std::nullopt;
        return n && *n >= 0 && *n < 97;
    };
    // The reader uses find because the key is regularly removed. get would throw on an absent key,
    // and an exception leaving a thread function ends the program.
    std::thread reader([&] {
        while (!stop)
            if (auto v = a.find("Hoeveelheid vrijkomende baggerspecie")) {
                if (!written(*v)) ++foreign;
                // Writes the trigger from this thread while the main thread edits the entries, so
                // both sides write to the record.
                a.set_bb_trigger(*v);
            }
    });
    for (int i = 0; i < 20000; ++i) {
        a.put("Hoeveelheid vrijkomende baggerspecie", std::to_string(i % 97));
        if (i % 7 == 0) a.remove("Hoeveelheid vrijkomende baggerspecie");
        a.put("Zand fractie", std::to_string(i));
    }
    // Has to come before join, since the reader loops until it sees the flag.
    stop = true;
    reader.join();
    EXPECT_EQ(foreign.load(), 0);
    // The 0.0 remains if the reader never came across a value before it was stopped.
    EXPECT_TRUE(written(a.bb_trigger()) || a.bb_trigger() == Value(0.0));
    EXPECT_EQ(a.get("Zand fractie"), Value(std::string("19999")));
}

// Writers each own a few keys and write them round after round, alternating a long text
// and a number so that a value copied while it is being replaced shows. Every tenth round
// they all try at once to add the same new key, and each reads back whose value stayed.
// Readers check every value they see and every snapshot.
class ConcurrentAnswers {
public:
    // 1500 rounds with a shared key every tenth give 150 shared keys, from rounds 0 to 1490. The
    // last round, 1499, is odd, so every owned key ends up holding a number.
    static constexpr int writers = 4, keys_per_writer = 8, rounds = 1500, shared_every = 10;

    static std::string key(int w, int k) {
        return "schrijver " + std::to_string(w) + " vraag " + std::to_string(k);
    }
    static std::string shared_key(int round) { return "gedeeld " + std::to_string(round); }
    // The text names its key and its round and ends in 40 copies of a letter picked by the round:
    // writer 1, key 2, round 4 gives "schrijver 1 vraag 2=4|" and 40 times "e". A mix of two
    // rounds therefore does not match either of them.
    static Value value(int w, int k, int round) {
        if (round % 2) return static_cast<double>(round);
        return key(w, k) + "=" + std::to_string(round) + "|" +
               std::string(40, static_cast<char>('a' + round % 26));
    }
    static Value shared_value(int w) { return "schrijver " + std::to_string(w); }

    // The round a value was written in, when it is one written whole under that key.
    static std::optional<int> round_of(int w, int k, const Value& v) {
        // Only odd rounds write numbers. The comparison with r refuses fractions, and a negative
        // odd number leaves remainder -1 and is refused as well. A number does not tell whose key
        // it belongs to; only texts do.
        if (is_number(v)) {
            const double x = number_of(v);
            const int r = static_cast<int>(x);
            if (x == r && r % 2 == 1 && r < rounds) return r;
            return std::nullopt;
        }
        if (!is_text(v)) return std::nullopt;
        const std::string& t = text_of(v);
        const std::string prefix = key(w, k) + "=";
        const auto bar = t.find('|');
        if (t.rfind(prefix, 0) != 0 || bar == std::string::npos) return std::nullopt;
        // In "schrijver 1 vraag 2=4|ee..." the prefix is 20 long and the bar stands at index 21,
        // which leaves "4". The prefix holds no bar, so the length cannot go below zero.
        const auto r = parse_whole(t.substr(prefix.size(), bar - prefix.size()));
        // Building the whole value again and comparing it also covers the 40 letters, which
        // parsing the round alone would miss.
        if (!r || *r % 2 != 0 || *r >= rounds || value(w, k, static_cast<int>(*r)) != v)
            return std::nullopt;
        return static_cast<int>(*r);
    }
    // Which writer's key an entry is, and which of its keys.
    static std::optional<std::pair<int, int>> owner_of(const std::string& entry_key) {
        // Shared keys and the first entry belong to nobody and give no owner, which the final
        // check uses to skip them.
        for (int w = 0; w < writers; ++w)
            for (int k = 0; k < keys_per_writer; ++k)
                if (entry_key == key(w, k)) return std::pair{w, k};
        return std::nullopt;
    }
    // Any writer may have won the race for a shared key, so a match with one of the four is enough
    // here.
    static bool is_shared_value(const Value& v) {
        for (int w = 0; w < writers; ++w)
            if (v == shared_value(w)) return true;
        return false;
    }

    void fail(const std::string& what) {
        // Called from the reader threads, so the list needs the lock. The cap of ten keeps a
        // failure that repeats in every pass from flooding the report.
        std::lock_guard lock(m_);
        if (failures_.size() < 10) failures_.push_back(what);
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(m_);
        return failures_;
    }

    // A snapshot holds the first entry, each writer's keys as a prefix in insertion order,
    // every value whole, and each shared key at most once.
    void check_snapshot(const std::vector<ProjectAnswers::Entry>& entries) {
        if (entries.empty() || entries[0].first != "Fysische verontreiniging")
            return fail("the first entry moved");
        // Counts the keys seen per writer. Keys of different writers may alternate freely, but a
        // writer's own must come as 0, 1, 2 and so on; a gap, a swap or a repeat misses the count.
        // This works because nothing is removed during the run.
        std::array<int, writers> next_key{};
        std::set<std::string> shared;
        for (std::size_t i = 1; i < entries.size(); ++i) {
            const auto& [k, v] = entries[i];
            if (k.rfind("gedeeld ", 0) == 0) {
                if (!shared.insert(k).second) fail(k + " present twice");
                if (!is_shared_value(v)) fail(k + " holds a value no writer wrote");
                continue;
            }
            const auto owner = owner_of(k);
            if (!owner) return fail("unknown key \"" + k + "\"");
            if (owner->second != next_key[owner->first]++)
                return fail("keys of a writer out of insertion order or twice: " + k);
            if (!round_of(owner->first, owner->second, v)) fail("torn value under " + k);
        }
    }

    // Used by all threads without a lock of the test, since the record's own locking is what is
    // being tried.
    ProjectAnswers answers;
    // What each writer read back after adding each shared key.
    std::array<std::array<Value, rounds / shared_every>, writers> read_back;

private:
    std::mutex m_;
    std::vector<std::string> failures_;
};

TEST(ProjectAnswers, ConcurrentWritersAndReadersSeeOnlyWholeValuesInOrder) {
    using C = ConcurrentAnswers;
    C c;
    // Starts at the full number of writers instead of counting up, so a reader that runs first
    // does not take the writing for finished.
    std::atomic<int> writing{C::writers};
    // The writers meet before each shared key, so that they add it at the same moment.
    std::barrier meet(C::writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < C::writers; ++w)
        threads.emplace_back([&c, &writing, &meet, w] {
            // Round 0 adds the eight keys in order and later rounds overwrite them in place, which
            // gives the order check_snapshot expects.
            for (int r = 0; r < C::rounds; ++r) {
                for (int k = 0; k < C::keys_per_writer; ++k)
                    c.answers.put(C::key(w, k), C::value(w, k, r));
                if (r % C::shared_every == 0) {
                    // All writers go through the same rounds and so arrive equally often; one that
                    // skipped a round would leave the others waiting.
                    meet.arrive_and_wait();
                    c.answers.add_if_absent(C::shared_key(r), C::shared_value(w));
                    // Each writer fills only its own row, so no lock is needed. Round 30 goes to
                    // slot 3.
                    c.read_back[w][r / C::shared_every] = c.answers.get(C::shared_key(r));
                }
            }
            --writing;
        });
    for (int reader = 0; reader < 2; ++reader)
        threads.emplace_back([&c, &writing, reader] {
            // A key's rounds only go up.
            std::array<std::array<int, C::keys_per_writer>, C::writers> last{};
            for (auto& row : last) row.fill(-1);
            // At least 100 passes are made, even if the writers finish before this thread gets
            // going.
            for (int i = 0; writing > 0 || i < 100; ++i) {
                // The writer changes with every pass and the key after every four, so 32 passes
                // visit all pairs. At i = 5 reader 0 looks at writer 1, key 1 and reader 1 at
                // writer 2, key 1.
                const int w = (i + reader) % C::writers, k = (i / C::writers) % C::keys_per_writer;
                if (const auto v = c.answers.find(C::key(w, k))) {
                    const auto r = C::round_of(w, k, *v);
                    if (!r)
                        c.fail("torn value under " + C::key(w, k));
                    else if (*r < last[w][k])
                        c.fail("round went back under " + C::key(w, k));
                    else
                        last[w][k] = *r;
                }
                if (i % 16 == 0) c.check_snapshot(c.answers.entries());
            }
        });
    for (auto& t : threads) t.join();

    const auto entries = c.answers.entries();
    c.check_snapshot(entries);
    EXPECT_EQ(c.failures(), std::vector<std::string>{});
    constexpr int shared_keys = C::rounds / C::shared_every;
    // 1 + 4 * 8 + 150 = 183 entries.
    ASSERT_EQ(entries.size(), 1u + C::writers * C::keys_per_writer + shared_keys);
    for (const auto& [k, v] : entries)
        if (const auto owner = C::owner_of(k)) {
            EXPECT_EQ(C::round_of(owner->first, owner->second, v), C::rounds - 1) << k;
        }
    // The first value added under a shared key stayed, and every writer saw that one.
    for (int s = 0; s < shared_keys; ++s) {
        const Value stayed = c.answers.get(C::shared_key(s * C::shared_every));
        for (int w = 0; w < C::writers; ++w)
            EXPECT_EQ(c.read_back[w][s], stayed) << C::shared_key(s * C::shared_every);
    }
}

}  // namespace
}  // namespace slik::assessment
