// The cube-map editor: the tool's only scene. Six faces (a picture each, with its own mirror and turn counts and a
// texture), shown on a textured cube that the mouse orbits and as six thumbnails down the left edge; a dropped image
// file replaces the face of the row it lands on, F1..F6 mirror faces 0..5, a click on a thumbnail turns its face a
// quarter clockwise, and the "メニュー" window's ".dds出力" exports the six faces through app::ExportCubeMap.
// Limits: a face keeps a dropped picture at its own size (the export stretches it to the square edge); a file that
// does not load, or does not fit in memory, leaves the face as it was (one fail line beside the loader's).
// Threads: the application thread only (the scene manager's).
#pragma once

#include <cstdint>
#include <vector>
#include "Addon/Scene/SceneManager.hpp"
#include "Base/Geometry.hpp"
#include "Base/String.hpp"
#include "Effect/Effect.hpp"
#include "GUI/GUI.hpp"
#include "Graphics/Texture.hpp"
#include "Image/Image.hpp"
#include "Scene3D/Mesh.hpp"

namespace app
{
	struct Face
	{
		int32_t mirrorCount = 0;
		int32_t rotationCount = 0;
		kvo::Image source;
		kvo::Image image;
		kvo::Texture texture;
	};

	// Shared by the scene manager with its scenes; made with the manager, before the scene.
	struct Data
	{
		std::vector<kvo::GUI> guis;
		std::vector<Face> faces;
		kvo::MeshData meshData;
		kvo::DynamicMesh mesh;
		kvo::Point2 dragStart;
		bool dragging = false;
		double startPitch = 0, startYaw = 0;
		double pitch = 0, yaw = 0;
		kvo::Effect effect;
	};

	class MainScene : public zub::SceneBase<kvo::String, Data>
	{
	public:
		void init() override;
		void update() override;
		void draw() override;

		// Rebuilds the face's image and texture from its source and counts; false (face as shown, one fail line)
		// when memory runs out.
		bool refreshFace(Face& face);
		void buildCube();
		// 2 to the power of the slider "sltwo".
		int32_t outputSize() const;
		// Asks for the path and writes the file; true when written. A cancel shows and writes nothing.
		bool exportCubeMap();

	private:
		// Puts the text on screen as a Message of the effect group, and in the log at the app level.
		void showMessage(const kvo::String& text);
		void takeDrop();
	};
}
