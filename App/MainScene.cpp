// The cube-map editor scene.
#include "MainScene.hpp"
#include <new>
#include "Asset/FontAsset.hpp"
#include "Base/Log.hpp"
#include "Core/Interfaces/IKelvoSprite.hpp"
#include "Core/KelvoEngine.hpp"
#include "CubeMapExport.hpp"
#include "EditorRules.hpp"
#include "Message.hpp"
#include "Window/Dialog.hpp"
#include "Window/Dragdrop.hpp"
#include "Window/Input.hpp"
#include "Window/Window.hpp"

namespace app
{
	namespace
	{
		constexpr kvo::Key kFaceKeys[kFaceCount] = { kvo::KeyF1, kvo::KeyF2, kvo::KeyF3, kvo::KeyF4, kvo::KeyF5, kvo::KeyF6 };
		const kvo::String kTitle = u"環境マップ作成 - [F1]～[F6]で鏡転";
	}

	void MainScene::init()
	{
		Data& d = getData();
		kvo::Window::SetTitle(kTitle);
		kvo::Window::SetStyle(kvo::WindowType::Sizeable);
		kvo::Dragdrop::AcceptFiles(true);
		kvo::Graphics3D::SetAmbientLight(kvo::ColorF(0.5, 0.5, 0.5, 1.0));
		buildCube();

		d.faces.clear();
		d.faces.reserve(kFaceCount);
		const kvo::FontAsset large(u"Large");
		for (int32_t k = 0; k < kFaceCount; ++k)
		{
			Face face;
			face.source = kvo::Image(kFaceImageSize, kFaceImageSize, kFaceLooks[k].color);
			large(kFaceLooks[k].label).writeAt(face.source, { 256, 256 }, kvo::Color(0, 0, 0, 255));
			refreshFace(face);
			d.faces.push_back(std::move(face));
		}

		kvo::GUI gui;
		gui.setTitle(u"メニュー");
		gui.add(u"sltwo", kvo::GUISlider::Create(5, 12, 10));
		gui.addln(u"txpx", kvo::GUIText::Create(u"1024"));
		gui.style().width = 200;
		gui.addln(u"btmake", kvo::GUIButton::Create(u".dds出力"));
		const kvo::Rect2 rect = gui.getRect();
		const kvo::Size2 client = kvo::Window::Size();
		gui.setPos({ client.width - 4 - rect.width, client.height - 4 - rect.height });
		d.guis.push_back(gui);
	}

	bool MainScene::refreshFace(Face& face)
	{
		try
		{
			kvo::Image image = FacePicture(face.source, face.mirrorCount, face.rotationCount);
			// The old texture goes first: its storage, released to the texture service's pool, is what the new
			// one of the same size takes back, instead of a second texture beside it (and a third copy kept in
			// the pool afterwards). Only the new picture exists twice for a moment.
			face.texture = kvo::Texture();
			face.texture = kvo::Texture(image, kvo::TextureKind::Plain);
			face.image = std::move(image);
			return true;
		}
		catch (const std::bad_alloc&)
		{
			kvo::Log::Write(kvo::LogLevel::Fail, u"CubeMapBuilder: out of memory while turning a face; the face stays as it was");
			// Refused while the new texture was made: the old one is gone already, so the face's picture (still
			// the old one) is shown again; the new picture's memory has been given back by now.
			if (face.texture.isEmpty() && !face.image.isEmpty())
			{
				try
				{
					face.texture = kvo::Texture(face.image, kvo::TextureKind::Plain);
				}
				catch (const std::bad_alloc&)
				{
					// Nothing left to give back: the face shows the empty texture until its next change.
				}
			}
			return false;
		}
	}

	void MainScene::buildCube()
	{
		Data& d = getData();
		BuildCube(d.meshData);
		d.mesh = kvo::DynamicMesh(d.meshData);
	}

	int32_t MainScene::outputSize() const
	{
		const Data& d = getData();
		if (d.guis.empty()) return int32_t(OutputSizeFor(10));
		return int32_t(OutputSizeFor(d.guis[0].slider(u"sltwo")->valueInt()));
	}

	void MainScene::showMessage(const kvo::String& text)
	{
		kvo::Log::Write(kvo::LogLevel::App, text);
		getData().effect.emplace<Message>(text);
	}

	bool MainScene::exportCubeMap()
	{
		const std::optional<kvo::String> path = kvo::Dialog::GetSave({ { u"環境マップ(*.dds)", u"*.dds" } }, u"名前をつけて保存", kvo::String());
		if (!path || path->empty()) return false;
		const Data& d = getData();
		CubeFaces faces{};
		for (int32_t k = 0; k < kFaceCount; ++k) faces[k] = &d.faces[k].image;
		const ExportResult result = ExportCubeMap(faces, uint32_t(outputSize()), *path);
		if (!result.ok())
		{
			kvo::Log::Write(kvo::LogLevel::Fail, u"CubeMapBuilder: export to " + *path + u" failed: " + result.message());
			showMessage(MessageText::ExportFailed);
			return false;
		}
		showMessage(MessageText::Exported);
		return true;
	}

	void MainScene::takeDrop()
	{
		Data& d = getData();
		kvo::Point2 pos;
		const std::vector<kvo::String> paths = kvo::Dragdrop::TakeDrop(pos);
		if (paths.empty()) return;
		const std::optional<int32_t> row = FaceRow(pos.y);
		if (!row) return;
		Face& face = d.faces[*row];
		// A file that does not load (its reason is the loader's line) leaves the face as it was.
		kvo::Image picture;
		try
		{
			picture = kvo::Image(kvo::StringView(paths.front()));
		}
		catch (const std::bad_alloc&)
		{
			kvo::Log::Write(kvo::LogLevel::Fail, u"CubeMapBuilder: out of memory while loading " + paths.front());
			return;
		}
		if (picture.isEmpty())
		{
			kvo::Log::Write(kvo::LogLevel::Fail, u"CubeMapBuilder: " + paths.front() + u" did not load; " + kFaceLooks[*row].label + u" keeps its picture");
			return;
		}
		std::swap(face.source, picture);
		if (!refreshFace(face)) std::swap(face.source, picture);
	}

	void MainScene::update()
	{
		Data& d = getData();
		const kvo::Point2 cursor = kvo::Mouse::Pos();
		const kvo::GUI& gui = d.guis[0];
		if (gui.slider(u"sltwo")->hasChanged) gui.text(u"txpx")->text = kvo::ToString(int64_t(outputSize()));

		for (int32_t k = 0; k < kFaceCount; ++k)
		{
			if (!kFaceKeys[k].clicked()) continue;
			Face& face = d.faces[k];
			++face.mirrorCount;
			if (!refreshFace(face)) --face.mirrorCount;
		}

		const bool down = kvo::MouseL.pressed();
		if (down && d.dragging)
		{
			const Orbit o = DragOrbit({ d.startPitch, d.startYaw }, cursor.x - d.dragStart.x, cursor.y - d.dragStart.y);
			d.pitch = o.pitch;
			d.yaw = o.yaw;
		}
		else if (down)
		{
			d.dragStart = cursor;
			d.dragging = true;
			if (const std::optional<int32_t> k = ThumbnailAt(cursor))
			{
				Face& face = d.faces[*k];
				++face.rotationCount;
				if (!refreshFace(face)) --face.rotationCount;
			}
		}
		else if (d.dragging)
		{
			d.startPitch = d.pitch;
			d.startYaw = d.yaw;
			d.dragging = false;
		}

		if (kvo::Dragdrop::HasItems()) takeDrop();
		if (gui.button(u"btmake")->pushed) exportCubeMap();
		d.effect.update();
	}

	void MainScene::draw()
	{
		Data& d = getData();
		kvo::Camera camera;
		camera.pos = OrbitPosition({ d.pitch, d.yaw });
		camera.lookat = { 0, 0, 0 };
		camera.up = OrbitUp({ d.pitch, d.yaw });
		camera.fov = 45;
		camera.nearClip = 0.1;
		kvo::Graphics3D::SetCamera(camera);

		kvo::IKelvoSprite* sprite = kvo::KelvoEngine::GetSprite();
		const kvo::FontAsset small(u"Small");
		for (int32_t k = 0; k < kFaceCount; ++k)
		{
			const int32_t y = 40 + kBandHeight * k;
			if (sprite)
			{
				const float inner[4] = { 8.0f, float(y - 32), 72.0f, float(y + 32) };
				sprite->drawRectFrame(inner, 4.0f, kvo::Color(255, 69, 0, 255));
			}
			d.faces[k].texture.resize(64, 64).drawAt(40, y);
			// A black copy two pixels up and left shows as a shadow.
			small(kFaceLooks[k].label).drawAt(118, y - 2, kvo::Color(0, 0, 0, 255));
			small(kFaceLooks[k].label).drawAt(120, y, kvo::Color(255, 255, 255, 255));
		}

		for (uint32_t p = 0; p < 2; ++p)
		{
			for (uint32_t k = 0; k < kFaceCount; ++k)
			{
				d.mesh.drawSubset(6 * (k + 6 * p), 6, d.faces[k].texture);
			}
		}
	}
}
