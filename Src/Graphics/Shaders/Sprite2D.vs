#version 450 core
// The 2D vertex of "Shape", "ShapeStencil", "Sprite" and "SpriteStencil": the position (x, y, 1, 0) times the two
// rows of slot 0 gives clip x and y; texture coordinate and colour pass on unchanged. The shader parameters
// (bytes 32-47) are carried and unused.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texcoord;
layout(location = 2) in vec4 colour;

layout(std140, binding = 0) uniform Transform2D
{
	vec4 row0;
	vec4 row1;
	vec4 parameters;
};

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 vertexColour;

void main()
{
	vec4 p = vec4(position, 1.0, 0.0);
	gl_Position = vec4(dot(p, row0), dot(p, row1), 0.0, 1.0);
	uv = texcoord;
	vertexColour = colour;
}
