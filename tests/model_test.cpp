#include "model/model.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qvx {
namespace {

std::unique_ptr<Polygon> PolygonWith(int32_t textureIndex, std::initializer_list<PolyVertex> vertices)
{
    auto polygon = std::make_unique<Polygon>();
    polygon->textureIndex = textureIndex;
    for (const PolyVertex& v : vertices) polygon->AppendVertex(v);
    return polygon;
}

std::unique_ptr<Brush> BrushChain(int count)
{
    std::unique_ptr<Brush> head;
    for (int i = count - 1; i >= 0; --i) {
        auto brush = std::make_unique<Brush>();
        brush->boundsMin = {double(i), 0, 0};
        brush->boundsMax = {double(i) + 1, 1, 1};
        brush->polygons = PolygonWith(i, {{double(i), 1, 2, 3, 4}});
        brush->next = std::move(head);
        head = std::move(brush);
    }
    return head;
}

TEST(ModelTest, CountsOfEmptyListsAndLoneBrush)
{
    Entity entity;
    Brush brush;
    EXPECT_EQ(entity.PropertyCount(), 0);
    EXPECT_EQ(entity.PolygonCount(), 0);
    EXPECT_EQ(brush.PolygonCount(), 0);
    EXPECT_EQ(brush.ChainLength(), 1);
}

TEST(ModelTest, AppendVertexKeepsCallOrderAndAllFiveValues)
{
    auto polygon = PolygonWith(0, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}});
    ASSERT_EQ(polygon->vertexCount, 3);
    ASSERT_EQ(polygon->vertices.size(), 3u);
    EXPECT_EQ(polygon->vertices[0].x, 1);
    EXPECT_EQ(polygon->vertices[1].u, 9);
    EXPECT_EQ(polygon->vertices[2].v, 15);
}

TEST(ModelTest, AddPolygonsOnEmptyListTakesChainAndLaterAppendsAtTail)
{
    Entity entity;
    entity.AddPolygons(PolygonWith(1, {}));
    entity.AddPolygons(PolygonWith(2, {}));
    entity.polygons->AppendList(nullptr);
    ASSERT_EQ(entity.PolygonCount(), 2);
    EXPECT_EQ(entity.polygons->textureIndex, 1);
    EXPECT_EQ(entity.polygons->next->textureIndex, 2);

    Brush brush;
    brush.AddPolygons(PolygonWith(7, {}));
    EXPECT_EQ(brush.PolygonCount(), 1);
}

TEST(ModelTest, CopyOfPolygonWithoutVerticesKeepsPlaneAndTexture)
{
    auto polygon = PolygonWith(5, {});
    polygon->plane = {{0, 0, 1}, -64};
    polygon->next = PolygonWith(6, {});
    auto copy = polygon->Copy();
    EXPECT_EQ(copy->vertexCount, 0);
    EXPECT_EQ(copy->textureIndex, 5);
    EXPECT_EQ(copy->plane.d, -64);
    EXPECT_EQ(copy->next, nullptr);
}

TEST(ModelTest, CopyChainIsDeepAndOrdered)
{
    auto source = BrushChain(3);
    auto copy = source->CopyChain();
    ASSERT_EQ(copy->ChainLength(), 3);
    const Brush* s = source.get();
    for (const Brush* c = copy.get(); c != nullptr; c = c->next.get(), s = s->next.get()) {
        EXPECT_NE(c, s);
        EXPECT_NE(c->polygons.get(), s->polygons.get());
        EXPECT_TRUE(Equals(c->boundsMin, s->boundsMin));
        EXPECT_TRUE(Equals(c->boundsMax, s->boundsMax));
        EXPECT_EQ(c->polygons->textureIndex, s->polygons->textureIndex);
        EXPECT_EQ(c->polygons->vertices[0].x, s->polygons->vertices[0].x);
    }
    copy.reset();
    EXPECT_EQ(source->ChainLength(), 3);
    EXPECT_EQ(source->next->next->polygons->vertices[0].v, 4);
}

TEST(ModelTest, InsertAfterSplicesAndCutsWithNull)
{
    auto chain = BrushChain(3);  // bounds 0, 1, 2
    auto extra = BrushChain(2);  // bounds 0, 1
    chain->InsertAfter(std::move(extra));
    // 0, then the inserted 0 and 1, then the old 1 and 2.
    std::vector<double> order;
    for (const Brush* b = chain.get(); b != nullptr; b = b->next.get()) order.push_back(b->boundsMin.x);
    EXPECT_EQ(order, (std::vector<double>{0, 0, 1, 1, 2}));

    std::unique_ptr<Brush> rest = chain->InsertAfter(nullptr);
    EXPECT_EQ(chain->ChainLength(), 1);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->ChainLength(), 4);
}

TEST(ModelTest, TextureEntryInsertAfterNullDetachesRest)
{
    auto head = std::make_unique<TextureEntry>();
    head->InsertAfter(std::make_unique<TextureEntry>());
    std::strcpy(head->next->name, "0123456789abcdef");
    EXPECT_EQ(head->next->name[16], '\0');
    std::unique_ptr<TextureEntry> rest = head->InsertAfter(nullptr);
    EXPECT_TRUE(head->IsLast());
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest->name, "0123456789abcdef");
}

TEST(ModelTest, SetKeyTwiceKeepsSecondText)
{
    EntityProperty property;
    property.SetKey("first");
    property.SetKey("second");
    EXPECT_EQ(property.key, "second");
}

// Releasing and copying walk chains with loops: a million-polygon chain must
// neither overflow the stack nor take quadratic time.
TEST(ModelTest, MillionPolygonChainCopiesAndReleases)
{
    PolygonListBuilder list;
    for (int i = 0; i < 1000000; ++i) list.Append(PolygonWith(i, {{0, 0, 0, 0, 0}}));
    std::unique_ptr<Polygon> head = list.Take();
    std::unique_ptr<Polygon> copy = head->CopyList();
    EXPECT_EQ(ChainCount(copy.get()), 1000000);
    Entity entity;
    entity.AddPolygons(std::move(head));
    entity.AddPolygons(std::move(copy));
    EXPECT_EQ(entity.PolygonCount(), 2000000);
}

}  // namespace
}  // namespace qvx
