#version 450 core
// "MeshDeferred", "TexturedMeshDeferred" and their "Instancing" forms (TEXTURED, INSTANCING): the MeshVertex into
// the geometry pass. Slot 0 view-projection; slot 1 the world matrix and draw colour of a single draw; slots 3
// and 4 the 1024 world matrices and colours of an instanced draw, indexed by gl_InstanceID. Matrices are the
// engine's row-vector matrices (v * M). Passes the world normal and the view depth (clip w of the projection).
layout(location = 0) in vec3 position;
layout(location = 3) in vec3 normal;
#if TEXTURED
layout(location = 1) in vec2 texcoord;
#endif

layout(std140, binding = 0) uniform ViewProjection
{
	layout(row_major) mat4 viewProjection;
};
#if INSTANCING
layout(std140, binding = 3) uniform InstanceWorlds
{
	layout(row_major) mat4 worlds[1024];
};
layout(std140, binding = 4) uniform InstanceColours
{
	vec4 colours[1024];
};
#else
layout(std140, binding = 1) uniform Draw
{
	layout(row_major) mat4 world;
	vec4 colour;
};
#endif

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 drawColour;
layout(location = 2) out vec3 worldNormal;
layout(location = 3) out float viewDepth;

void main()
{
#if INSTANCING
	mat4 m = worlds[gl_InstanceID];
	vec4 c = colours[gl_InstanceID];
#else
	mat4 m = world;
	vec4 c = colour;
#endif
	vec4 clip = vec4(position, 1.0) * m * viewProjection;
	gl_Position = clip;
	viewDepth = clip.w;
	worldNormal = normal * mat3(m);
	drawColour = c;
#if TEXTURED
	uv = texcoord;
#else
	uv = vec2(0.0);
#endif
}
