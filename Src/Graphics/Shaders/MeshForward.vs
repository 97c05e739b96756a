#version 450 core
// The forward vertex stages, lit per vertex: "MeshForward_", "TexturedMeshForward_", "MeshForwardInstancing_",
// "TexturedMeshForwardInstancing_" + light kind (TEXTURED, INSTANCING, LIGHT_KIND 0 NoLight, 1 DirectionalLight,
// 2 PointLight), and "Particle", "ParticleInstancing" (UNLIT: the draw colour as it is).
// Lit colour = draw colour * (ambient + light): directional max(dot(n, -direction), 0) * colour; point at distance
// d max(dot(n, l), 0) * colour / (a0 + a1 d + a2 d^2). Buffers: slot 0 view-projection, 1 world and colour of a
// single draw, 2 the forward light and ambient, 3 and 4 the 1024 matrices and colours of an instanced draw.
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
#if !UNLIT
layout(std140, binding = 2) uniform ForwardLight
{
	vec4 direction;
	vec4 directionalColour;
	vec4 pointPosition;
	vec4 attenuation;
	vec4 pointColour;
	vec4 ambient;
};
#endif

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 litColour;
layout(location = 3) out vec3 worldPosition;

void main()
{
#if INSTANCING
	mat4 m = worlds[gl_InstanceID];
	vec4 c = colours[gl_InstanceID];
#else
	mat4 m = world;
	vec4 c = colour;
#endif
	vec4 p = vec4(position, 1.0) * m;
	gl_Position = p * viewProjection;
	worldPosition = p.xyz;
#if UNLIT
	litColour = c;
#else
	vec3 n = normalize(normal * mat3(m));
	vec3 light = ambient.rgb;
#if LIGHT_KIND == 1
	light += max(dot(n, -direction.xyz), 0.0) * directionalColour.rgb;
#elif LIGHT_KIND == 2
	vec3 toLight = pointPosition.xyz - p.xyz;
	float d = length(toLight);
	float k = attenuation.x + attenuation.y * d + attenuation.z * d * d;
	if (d > 0.0 && k > 0.0)
	{
		light += max(dot(n, toLight / d), 0.0) * pointColour.rgb / k;
	}
#endif
	litColour = vec4(c.rgb * light, c.a);
#endif
#if TEXTURED
	uv = texcoord;
#else
	uv = vec2(0.0);
#endif
}
