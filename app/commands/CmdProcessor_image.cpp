// Handlers of the image words: relief images prepared from pictures and
// texts, the relief placement, screenshots and thumbnails.
#include "commands/CmdProcessor.h"

#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QVector>

#include <atomic>

#include "document/CDataDoc.h"
#include "document/formats/ThumbnailBlock.h"
#include "render/CDataRender.h"
#include "commands/CUIBinder.h"
#include "commands/CmdRunner.h"
#include "util/TLanguage.h"
#include "util/XNTools.h"
#include "util/RegularFile.h"
#include "util/cfutility.h"
#include "settings/paramcontrol.h"

namespace {

// Prepared images rotate through this many file names, so that the image
// view always loads a new name and never shows a cached picture.
constexpr int kImageNames = 16;
std::atomic<unsigned> s_nImageCounter{0};

// Text images above this many pixels are refused (a 256-pixel font gives a
// few megapixels).
constexpr long long kMaxTextPixels = 64LL << 20;

// Grey of a colour as the relief reads it.
inline int Grey(int r, int g, int b)
{
    return (11 * r + 16 * g + 5 * b) / 32;
}

inline QRgb Opaque(int v)
{
    return qRgb(v, v, v);
}

const QVector<QRgb>& GreyPalette()
{
    static const QVector<QRgb> palette = [] {
        QVector<QRgb> p(256);
        for (int i = 0; i < 256; ++i) p[i] = Opaque(i);
        return p;
    }();
    return palette;
}

// The relief images' folder, made when missing; "" after the prompt when it
// cannot be made.
QString ImageFolder()
{
    const QString base = ParamControl::Instance()->GetDir(QStringLiteral("Temp_Task"));
    const QString folder = base + QStringLiteral("/Image");
    if (base.isEmpty() || !CreateDir(folder)) {
        CUIBinder::Instance()->PushPrompt(
            LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't create image folder")) + QLatin1Char(':') + folder,
            3);
        return QString();
    }
    return folder;
}

// Writes the image in the format of the name's extension; the file appears
// whole or not at all. A failure names the file and the system's reason
// (a full disk, no permission).
bool SaveImage(const QImage& image, const QString& path)
{
    QString why;
    const bool ok = WriteSnapshotImage(path, image, QFileInfo(path).suffix().toUpper(), &why) == Thumb_Done;
    if (!ok) {
        if (why.endsWith(QLatin1Char('.'))) why.chop(1);
        CUIBinder::Instance()->PushPrompt(LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't save image file")) +
                                              QStringLiteral(": ") + path + QStringLiteral(" : ") + why +
                                              QStringLiteral("."),
                                          3);
        return false;
    }
    return true;
}

void SendImage(bool update, const QString& path)
{
    const QString cmd = update ? QStringLiteral("imgUpdateModel") : QStringLiteral("imgProcessed");
    CUIBinder::Instance()->UIJsonCmd(
        PackJSONCmd({QStringLiteral("cmd"), cmd, QStringLiteral("filename"), QUrl::fromLocalFile(path).toString()}));
}

}  // namespace

void CmdProcessor::ImageTexture(QString)
{
    CDataRender* render = CurDataRender();
    if (!render) return;
    const std::vector<int> masters = CurMasterMeshes();
    if (masters.size() > 1) {
        CUIBinder::Instance()->PushPrompt(LangTrans::Instance()->Trans_Code(-7203), 3);
        return;
    }
    const int id = masters.empty() ? -1 : masters[0];
    render->EnterTextureMode(id);
    CUIBinder::Instance()->UICmd(QStringLiteral("imgturedlg ") + QString::number(id));
}

void CmdProcessor::ImagePreview(QString args)
{
    const QJsonObject o = QJsonDocument::fromJson(args.toUtf8()).object();
    const QString path = URL2FileName(o.value(QStringLiteral("srcFile")).toString());
    const QImage image = path.isEmpty() ? QImage() : ReadRegularImage(path);
    if (image.isNull()) {
        CUIBinder::Instance()->PushPrompt(
            LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't load image file")) + QStringLiteral(": ") + path, 3);
        return;
    }
    const QString folder = ImageFolder();
    if (folder.isEmpty()) return;
    const unsigned n = s_nImageCounter.fetch_add(1);
    const QString name = folder + QStringLiteral("/img_") + QString::number(n % kImageNames) + QStringLiteral(".bmp");

    const int threshold = o.value(QStringLiteral("threshold")).toInt();
    QString output = path;
    if (threshold <= 254) {
        const bool alpha = image.hasAlphaChannel();
        const bool flat = o.value(QStringLiteral("flat")).toBool();
        const bool reverse = o.value(QStringLiteral("reverseGray")).toBool();
        // Straight (not premultiplied) colour and alpha, one line at a time.
        const QImage src = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                               ? image
                               : image.convertToFormat(QImage::Format_ARGB32);
        // Every pixel is an opaque grey: a grey palette holds them all, and
        // the file is a quarter of a true-colour one.
        QImage out(src.size(), QImage::Format_Indexed8);
        if (src.isNull() || out.isNull()) {
            CUIBinder::Instance()->PushPrompt(
                LangTrans::Instance()->Trans_QStr(QStringLiteral("Can't load image file")) + QStringLiteral(": ") +
                    path,
                3);
            return;
        }
        out.setColorTable(GreyPalette());
        // The grey each grey becomes after reversing and the threshold.
        uchar level[256];
        for (int g = 0; g < 256; ++g) {
            const int v = reverse ? 255 - g : g;
            level[g] = uchar(v > threshold ? 255 : flat ? 0 : v);
        }
        const int w = src.width();
        for (int y = 0; y < src.height(); ++y) {
            const QRgb* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            uchar* line = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                const QRgb p = in[x];
                int grey = Grey(qRed(p), qGreen(p), qBlue(p));
                if (alpha) {
                    // Put the picture on white.
                    const int a = qAlpha(p);
                    grey = (255 - a) + a * grey / 256;
                }
                line[x] = level[grey];
            }
        }
        if (!SaveImage(out, name)) return;
        output = name;
    }
    SendImage(o.value(QStringLiteral("updateMesh")).toBool(), output);
}

void CmdProcessor::ImageProcess(QString args)
{
    CDataDoc* doc = CurDoc();
    CDataRender* render = CurDataRender();
    if (!doc || !render) return;
    QVector3D offset = render->GetTextureTransVector();
    if (doc->m_nPreviewID > 0) {
        DeleteModel(QString::number(doc->m_nPreviewID));
        doc->m_nPreviewID = -1;
    }
    if (!args.trimmed().isEmpty()) {
        // 0: a preview relief, the placement goes on.
        if (doc->Image2Surface(args, offset) == 0) return;
    }
    render->ExitTextureMode();
    Move(QStringLiteral("n setaxis"));
}

void CmdProcessor::Text2Image(QString args)
{
    // Only an object describes a text.
    QJsonValue v;
    if (XNTools::string2JsonValue(args, v) != XNTools::kOk || !v.isObject()) return;
    const QJsonObject o = v.toObject();
    const QString text = o.value(QStringLiteral("txt")).toString();
    QFont font(o.value(QStringLiteral("font")).toString());
    font.setWeight(o.value(QStringLiteral("bold")).toBool() ? 75 : 50);
    const int size = o.value(QStringLiteral("size")).toInt();
    if (size > 0) {
        // The drawing is as large as the text's box times its lines.
        QFont probe(font);
        probe.setPixelSize(size);
        const QRect r = QFontMetrics(probe).boundingRect(text);
        const long long lines = text.count(QLatin1Char('\n')) + 1;
        if ((r.width() + 8LL) * (r.height() * lines + 8LL) > kMaxTextPixels) {
            RefuseArg(QStringLiteral("_txt2img"), QStringLiteral("the text image would be too large"));
            return;
        }
    }
    QImage image;
    if (Txt2Image(text, font, size, image) != 0 || image.isNull()) {
        RefuseArg(QStringLiteral("_txt2img"), QStringLiteral("the text gives no image"));
        return;
    }
    // The text is drawn on transparent white; the file keeps the colours.
    const bool reverse = o.value(QStringLiteral("reverseGray")).toBool();
    image = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = in[x];
            line[x] = reverse ? Opaque(255 - Grey(qRed(p), qGreen(p), qBlue(p))) : qRgb(qRed(p), qGreen(p), qBlue(p));
        }
    }
    const QString folder = ImageFolder();
    if (folder.isEmpty()) return;
    const QString name = folder + QStringLiteral("/img_Font.bmp");
    if (!SaveImage(out, name)) return;
    SendImage(false, name);
}

void CmdProcessor::SnapScreen(QString args)
{
    CDataRender* render = CurDataRender();
    const QString path = args.trimmed();
    if (!render || path.isEmpty()) return;
    // A view that draws takes the picture in a later frame, or off screen
    // at once while its window shows nothing: the line's effect includes
    // it (the renderer tells that it was asked).
    LinkThumbnailSignal();
    render->ScreenShot(path, QStringLiteral("JPG"), 0, 0, false, std::vector<int>());
}

void CmdProcessor::SnapThumbnail(QString args)
{
    const QStringList fields = Str2StrList(args);
    if (fields.size() < 2) return;
    bool ok = false;
    const int id = fields.at(1).toInt(&ok);
    if (!ok) {
        RefuseArg(QStringLiteral("_snapThumbnail"), QStringLiteral("the entity is not a number"));
        return;
    }
    CRenderBase* render = CurRender();
    if (!render) return;
    LinkThumbnailSignal();
    render->TakeThumbnail(fields.at(0), id);
}
