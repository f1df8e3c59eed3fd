// The line under each label on the results screen.

#include "tests/support/results_world.hpp"

#include "assessment/application_chains.hpp"
#include <QAbstractButton>

#include <gtest/gtest.h>

namespace slik::test {
namespace {

TEST(LabelLine, EveryScoredLabelHasItsLineAndTheUnscoredNone) {
    for (const auto& batch : {typical_batch(), polluted_batch()}) {
        ResultsWorld w(batch);
        w.page().step_to_refresh();
        // The labels are indexed by the template of the application, not by its rank, while toep()
        // gives the order on screen. Hence the template_index() further down.
        const auto& labels = w.refresh().result()->labels;
        for (const std::string& a : w.page().toep()) {
            SCOPED_TRACE(a);
            const QString name = QString::fromStdString(a);
            auto* line = w.find<QAbstractButton>(QStringLiteral("label_line:") + name);
            // The list on screen also holds applications that get no score. For those the widget
            // itself must be absent, so an empty line would fail here.
            if (!assessment::is_scored(a)) {
                EXPECT_EQ(line, nullptr);
                continue;
            }
            ASSERT_NE(line, nullptr);
            const std::string text = line->text().toStdString();
            const std::string& label = *labels[assessment::template_index(a)];
            // Position 0 makes this a test of the beginning: the label comes first, then the
            // separator.
            EXPECT_EQ(text.rfind(label + " · ", 0), 0u) << text;
            EXPECT_NE(text.find(" punten "), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace slik::test
