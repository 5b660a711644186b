// The form's boxes at every density: exactly the form's own at 96 dpi, and elsewhere never smaller
// than the text each shows as the toolkit measures it, with nothing covering anything else.
#include "frontend/FormFit.h"

#include "frontend/Captions.h"
#include "frontend/FormConstants.h"

#include <gtest/gtest.h>

#include <string>

namespace nqv {
namespace {

// A toolkit whose font is `perChar` pixels a character wide and `lineHeight` high, and whose boxes add
// `frame` pixels around the text (and a button its glyph).
struct FakeToolkit {
    double perChar;
    int lineHeight;
    int frame = 2;
    int asked = 0;

    int textWidth(const std::string& text) const { return int(perChar * double(text.size()) + 0.999); }
    FormMeasure measure()
    {
        FormMeasure m;
        m.line = [this](const ControlSpec& spec, const std::string& text) {
            ++asked;
            const int glyph = spec.kind == ControlKind::Button ? spec.glyphSize + 8 : 0;
            return BoxSize{textWidth(text) + glyph + frame, lineHeight + frame};
        };
        m.wrapped = [this](const ControlSpec&, const std::string& text, int width) {
            ++asked;
            const int perLine = std::max(1, int((width - frame) / perChar));
            const int lines = int((text.size() + std::size_t(perLine) - 1) / std::size_t(perLine));
            return lines * lineHeight + frame;
        };
        return m;
    }
};

bool overlaps(const ControlRect& a, const ControlRect& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
        b.top < a.top + a.height;
}

TEST(FormFit, At96DpiTheBoxesAreTheFormsOwnWhateverTheFont)
{
    // Even a font too wide for the old boxes leaves them as the form draws them.
    FakeToolkit wide{9.0, 20};
    const FittedForm form = fitForm(96, wide.measure());
    EXPECT_EQ(wide.asked, 0);
    EXPECT_EQ(form.clientWidth, kClientWidth);
    EXPECT_EQ(form.clientHeight, kClientHeight);
    for (const ControlSpec& spec : kFormControls) {
        const ControlRect& r = form.rect(spec.control);
        EXPECT_EQ(r.left, spec.rect.left);
        EXPECT_EQ(r.top, spec.rect.top);
        EXPECT_EQ(r.width, spec.rect.width);
        EXPECT_EQ(r.height, spec.rect.height);
    }
}

TEST(FormFit, AFontThatScalesInAStraightLineKeepsTheScaledBoxes)
{
    // Narrow text at 144 dpi: every box the scaled rectangle, the client the scaled client.
    FakeToolkit narrow{3.0, 14};
    const FittedForm form = fitForm(144, narrow.measure());
    EXPECT_EQ(form.clientWidth, 326);  // 217 * 1.5, rounded
    EXPECT_EQ(form.clientHeight, 555); // 370 * 1.5
    EXPECT_EQ(form.rect(Control::Label1).left, 60);
    EXPECT_EQ(form.rect(Control::Label1).width, 198);
    EXPECT_EQ(form.rect(Control::close_btn).top, 495);
}

TEST(FormFit, EveryTextFitsItsBoxAndNoBoxCoversAnother)
{
    struct Case {
        int dpi;
        double perChar; // wider than the scaled boxes allow: as bitmap fonts round up
        int lineHeight;
    };
    const Case cases[] = {{120, 6.6, 17}, {144, 7.6, 19}, {192, 10.5, 26}, {72, 5.0, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        FakeToolkit kit{c.perChar, c.lineHeight};
        const FormMeasure m = kit.measure();
        const FittedForm form = fitForm(c.dpi, m);
        for (const ControlSpec& spec : kFormControls) {
            SCOPED_TRACE(spec.caption);
            const ControlRect& r = form.rect(spec.control);
            EXPECT_GE(r.width, scaledPixels(spec.rect.width, c.dpi)) << "never narrower than scaled";
            EXPECT_GE(r.height, scaledPixels(spec.rect.height, c.dpi));
            for (const std::string& text : textsShownIn(spec.control)) {
                if (spec.kind == ControlKind::Bevelled) {
                    EXPECT_GE(r.height, m.wrapped(spec, text, r.width)) << text;
                } else {
                    const BoxSize need = m.line(spec, text);
                    EXPECT_GE(r.width, need.width) << text;
                    EXPECT_GE(r.height, need.height) << text;
                }
            }
            EXPECT_LE(r.left + r.width, form.clientWidth);
            EXPECT_LE(r.top + r.height, form.clientHeight);
            for (const ControlSpec& other : kFormControls) {
                // The boot mode sign and the images lie over nothing else in the form either.
                if (&other != &spec && !overlaps(spec.rect, other.rect)) {
                    EXPECT_FALSE(overlaps(r, form.rect(other.control))) << "covers " << other.caption;
                }
            }
        }
    }
}

TEST(FormFit, AWiderStepLabelPushesTheHardwareVersionAlongAndALongerHintPushesWhatIsBelow)
{
    // Only "Uploading, step 1" and the hint need more than scaled at 120 dpi.
    FakeToolkit kit{1.0, 10};
    FormMeasure m = kit.measure();
    const auto line = m.line;
    m.line = [&](const ControlSpec& spec, const std::string& text) {
        return spec.control == Control::Label6 ? BoxSize{124, 16} : line(spec, text);
    };
    m.wrapped = [](const ControlSpec& spec, const std::string&, int) {
        return spec.control == Control::StaticText1 ? 70 : 0;
    };
    const FittedForm form = fitForm(120, m);
    EXPECT_EQ(form.rect(Control::Label6).width, 124); // 83 * 1.25 = 104 was too narrow
    EXPECT_EQ(form.rect(Control::HW_Label).left, 180 + 20) << "moved as far as the label grew";
    EXPECT_EQ(form.rect(Control::StaticText1).height, 70); // 49 * 1.25 = 61
    EXPECT_EQ(form.rect(Control::open_file).top, 118 + 9) << "moved down as far as the hint grew";
    EXPECT_EQ(form.rect(Control::close_btn).top, 413 + 9);
    EXPECT_EQ(form.rect(Control::Image1).top, 25) << "above the hint: stays";
    EXPECT_EQ(form.rect(Control::Label1).top, 28);
    // The margins right of and below the boxes stay.
    EXPECT_EQ(form.clientWidth, scaledPixels(217, 120) + 20);
    EXPECT_EQ(form.clientHeight, 463 + 9);
}

TEST(FormFit, TheTextsEachControlCanShow)
{
    EXPECT_EQ(textsShownIn(Control::Label1), std::vector<std::string>{"Negotiations to the machine"});
    EXPECT_EQ(textsShownIn(Control::HW_Label), (std::vector<std::string>{"HW: 0003", "HW: 99999"}));
    EXPECT_EQ(textsShownIn(Control::StaticText1).size(), 2u);
    EXPECT_EQ(textsShownIn(Control::StaticText1)[1], kClosesAfterUpdateText);
    EXPECT_EQ(textsShownIn(Control::Gauge2), std::vector<std::string>{"100%"});
    EXPECT_TRUE(textsShownIn(Control::Image3).empty());
}

TEST(FormFit, ScaledPixelsRoundAsWindowsDoes)
{
    struct Row {
        int pixels, dpi, expected;
    };
    const Row rows[] = {{17, 120, 21}, {83, 120, 104}, {13, 144, 20}, {217, 144, 326}, {370, 192, 740},
                        {1, 144, 2},   {0, 192, 0},    {-3, 144, -5}, {11, 96, 11}};
    for (const Row& r : rows)
        EXPECT_EQ(scaledPixels(r.pixels, r.dpi), r.expected) << r.pixels << " at " << r.dpi;
}

} // namespace
} // namespace nqv
