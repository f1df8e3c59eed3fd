// Draws every picture the program directory ships. Run at build time:
//   slik_render_assets --out APP_DIR --font FILE... [--contact-sheet FILE]

#include "assets/render/canvas.hpp"
#include "assets/render/pictures.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>

#include <cmath>
#include <cstdio>

namespace {

using slik::assets::Picture;

// The result covers the whole write: a directory that could not be made shows up as a failed open.
// The format goes by the .jpg ending, in upper or lower case, or by the flag, so with the flag set
// a path ending in .png receives JPEG bytes.
bool save_picture(const QImage& image, const QString& path, bool as_jpeg = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const bool jpeg = as_jpeg || path.endsWith(QStringLiteral(".jpg"), Qt::CaseInsensitive);
    QImage out = image;
    if (jpeg) {
        // JPEG has no alpha: flatten onto white, as the page behind it is.
        out = QImage(image.size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so the fill has to come before the drawing that
        // blends onto it.
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.drawImage(0, 0, image);
    }
    // QSaveFile writes to a temporary file and puts it in place only at commit, so a failed save
    // leaves an earlier picture under this name untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (!out.save(&file, jpeg ? "JPG" : "PNG", jpeg ? 95 : -1)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QImage contact_sheet(const std::vector<std::pair<QString, QImage>>& drawn) {
    constexpr int cell = 300;
    constexpr int label = 34;
    constexpr int columns = 6;
    // Rounds up so that a partly filled last row still gets its space: 13 pictures give (13 + 5) /
    // 6 = 3 rows.
    const int rows = static_cast<int>((drawn.size() + columns - 1) / columns);
    QImage sheet =
        slik::assets::blank_image(columns * cell, rows * (cell + label), QColor(0xE4, 0xE8, 0xEC));
    QPainter painter;
    slik::assets::begin_smooth(painter, sheet);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const int col = static_cast<int>(i % columns);
        const int row = static_cast<int>(i / columns);
        // The picture area is 284 pixels square, 8 in from the cell's edges, and ends at 292; the
        // label starts at 294 and ends at 328, within the row pitch of 334.
        const QRectF box(col * cell + 8, row * (cell + label) + 8, cell - 16, cell - 16);
        // A checkerboard shows which parts are transparent.
        for (int y = 0; y < 14; ++y) {
            for (int x = 0; x < 14; ++x) {
                const double s = box.width() / 14.0;
                painter.fillRect(
                    QRectF(box.left() + x * s, box.top() + y * s * box.height() / box.width(), s,
                           s * box.height() / box.width()),
                    ((x + y) % 2) ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xD8, 0xDC, 0xE0));
            }
        }
        const QImage& image = drawn[i].second;
        // Scales up as well as down, keeping the proportions: 1920 × 1080 becomes 284 × 159.75,
        // and a small icon is enlarged until it fills the box in one direction.
        const QSizeF fitted = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - fitted.width() / 2,
                            box.center().y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.drawImage(target, image);
        slik::assets::draw_text_in(painter,
                                   QRectF(col * cell, row * (cell + label) + cell - 6, cell, label),
                                   Qt::AlignCenter,
                                   QStringLiteral("%1  %2×%3")
                                       .arg(QFileInfo(drawn[i].first).fileName())
                                       .arg(image.width())
                                       .arg(image.height()),
                                   slik::assets::dejavu(13), slik::assets::palette::ink);
    }
    painter.end();
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first; the offscreen one lets the tool run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();

    QString out_dir;
    QString sheet_path;
    QStringList fonts;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An option in last place has no value and falls through to the unknown-argument branch. A
        // value is taken as it stands, even when it looks like an option.
        const bool has_value = i + 1 < args.size();
        if (arg == QStringLiteral("--out") && has_value) {
            out_dir = args[++i];
        } else if (arg == QStringLiteral("--font") && has_value) {
            fonts << args[++i];
        } else if (arg == QStringLiteral("--contact-sheet") && has_value) {
            sheet_path = args[++i];
        } else {
            std::fprintf(stderr, "slik_render_assets: unknown argument %s\n", qPrintable(arg));
            return 2;
        }
    }
    if (out_dir.isEmpty() || fonts.isEmpty()) {
        std::fprintf(stderr,
                     "usage: slik_render_assets --out DIR --font FILE... [--contact-sheet FILE]\n");
        return 2;
    }
    for (const QString& font : fonts) {
        // Fonts have to be registered after the application object exists and before the pictures
        // are drawn, because Qt silently substitutes another font for a family it cannot find.
        if (QFontDatabase::addApplicationFont(font) < 0) {
            std::fprintf(stderr, "slik_render_assets: cannot load font %s\n", qPrintable(font));
            return 1;
        }
    }

    std::vector<Picture> pictures;
    slik::assets::add_button_icons(pictures);
    slik::assets::add_start_page_pictures(pictures);
    slik::assets::add_class_images(pictures);
    slik::assets::add_texture_triangle(pictures);
    slik::assets::add_application_icons(pictures);
    slik::assets::add_energy_labels(pictures);
    slik::assets::add_program_icon(pictures);

    std::vector<std::pair<QString, QImage>> drawn;
    for (const Picture& picture : pictures) {
        QImage image = picture.draw();
        const QString path = QDir(out_dir).filePath(picture.path);
        if (!save_picture(image, path, picture.jpeg)) {
            std::fprintf(stderr, "slik_render_assets: cannot write %s\n", qPrintable(path));
            return 1;
        }
        // The image has already been saved, so it can be moved; without a contact sheet it is
        // released at the end of each pass instead of staying in memory.
        if (!sheet_path.isEmpty()) {
            drawn.emplace_back(picture.path, std::move(image));
        }
    }
    QDir().mkpath(QDir(out_dir).filePath(QStringLiteral("Barcharts")));
    if (!sheet_path.isEmpty() && !save_picture(contact_sheet(drawn), sheet_path)) {
        std::fprintf(stderr, "slik_render_assets: cannot write %s\n", qPrintable(sheet_path));
        return 1;
    }
    return 0;
}
